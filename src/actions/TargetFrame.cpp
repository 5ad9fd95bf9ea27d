#include "actions/Desktop.h"

namespace kestrola {

namespace {

QRectF toTopDown(const QRectF& r, double primaryHeight) {
    return QRectF(r.x(), primaryHeight - (r.y() + r.height()), r.width(), r.height());
}

double overlapArea(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    return common.isValid() ? common.width() * common.height() : 0.0;
}

} // namespace

std::optional<QRectF> Desktop::targetFrame(const QRectF& window, const std::vector<QRectF>& screens,
                                           double primaryHeight) {
    if (screens.empty()) {
        return std::nullopt;
    }
    QRectF best = toTopDown(screens.front(), primaryHeight);
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const QRectF candidate = toTopDown(screens[i], primaryHeight);
        // Strictly greater: ties keep the earlier screen, and a window on no screen keeps the
        // primary one.
        if (overlapArea(candidate, window) > overlapArea(best, window)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace kestrola
