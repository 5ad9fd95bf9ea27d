/*
 * Converts Qt's screen rectangles to a y-up space whose origin is the primary screen's bottom-left
 * corner. Each rectangle is first scaled to device pixels about its own screen's corner, then
 * flipped against the first screen in the list, so the primary-first order matters.
 */
#include "platform/linux/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrola::platform {

namespace {

// Qt keeps a screen's corner in device pixels and scales only its extent.
QRectF devicePixels(const QRect& logical, const QScreen* screen) {
    const double ratio = screen->devicePixelRatio();
    const QPointF corner = screen->geometry().topLeft();
    // At ratio 1.5, a work area at (1920, 40) sized 1280x680 on a screen whose corner is (1920, 0)
    // becomes (1920, 60) sized 1920x1020.
    return QRectF(corner + (QPointF(logical.topLeft()) - corner) * ratio,
                  QSizeF(logical.size()) * ratio);
}

std::vector<QScreen*> primaryFirst() {
    std::vector<QScreen*> ordered;
    // The cast also fails for a plain QCoreApplication, which has no screens to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return ordered;
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        ordered.push_back(primary);
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary) {
            ordered.push_back(s);
        }
    }
    return ordered;
}

} // namespace

std::vector<Screen> QtScreens::screens() {
    const std::vector<QScreen*> ordered = primaryFirst();
    std::vector<Screen> result;
    if (ordered.empty()) {
        return result;
    }
    const QRectF primary = devicePixels(ordered.front()->geometry(), ordered.front());
    // From X's top-left origin, y down, to the primary's bottom-left corner, y up.
    const auto flip = [&primary](const QRectF& r) {
        // With a 1920x1080 primary at (0, 0), a 1280x1024 screen at (1920, 0) gets y = 1080 - (0 +
        // 1024) = 56.
        return QRectF(r.x() - primary.x(), primary.height() - (r.y() - primary.y() + r.height()),
                      r.width(), r.height());
    };
    for (const QScreen* s : ordered) {
        result.push_back(
            {flip(devicePixels(s->geometry(), s)), flip(devicePixels(s->availableGeometry(), s))});
    }
    return result;
}

QPoint QtScreens::primaryOrigin() {
    const std::vector<QScreen*> ordered = primaryFirst();
    return ordered.empty() ? QPoint() : ordered.front()->geometry().topLeft();
}

} // namespace kestrola::platform
