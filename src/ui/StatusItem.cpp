#include "ui/StatusItem.h"

#include "platform/AppIdentity.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace kestrola {

namespace {

QPixmap drawIcon(int size, bool listening) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal stroke = std::max<qreal>(1.0, s / 14);
    const QRectF circle(stroke, stroke, s - 2 * stroke, s - 2 * stroke);
    const QColor ink(0xf2, 0xf2, 0xf2);
    const QColor accent(0x2f, 0x9e, 0x5a);
    if (listening) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(circle);
    } else {
        p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), stroke));
        p.setBrush(QColor(0x30, 0x30, 0x30, 160));
        p.drawEllipse(circle);
    }
    // Five vertical bars of a sound wave, tallest in the middle.
    constexpr std::array<qreal, 5> heights = {0.22, 0.42, 0.60, 0.42, 0.22};
    const qreal gap = s / 8.5;
    const qreal barWidth = std::max<qreal>(1.0, s / 13);
    p.setPen(
        QPen(listening ? ink : QColor(0xd0, 0xd0, 0xd0), barWidth, Qt::SolidLine, Qt::RoundCap));
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const qreal x = s / 2 + (static_cast<qreal>(i) - 2) * gap;
        const qreal h = heights[i] * s;
        p.drawLine(QPointF(x, s / 2 - h / 2), QPointF(x, s / 2 + h / 2));
    }
    return pixmap;
}

} // namespace

QIcon StatusItem::icon(bool listening) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(drawIcon(size, listening));
    }
    return icon;
}

StatusItem::StatusItem(QObject* parent)
    : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // The second click of a quick pair arrives as a double click only, with no Trigger. A
        // right click is the menu's when there is one: the tray shows it, and toggling the panel
        // as well would leave the next left click closing what the right click opened.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick ||
            (r == QSystemTrayIcon::Context && tray_.contextMenu() == nullptr)) {
            emit clicked();
        }
    });
    setListening(false);
}

std::unique_ptr<TrayIcon> StatusItem::make(std::function<void()> clicked) {
    auto item = std::make_unique<StatusItem>();
    connect(item.get(), &StatusItem::clicked, item.get(), std::move(clicked));
    return item;
}

QString StatusItem::themeName(bool listening) {
    return QLatin1String(appId) +
           (listening ? QLatin1String("-listening") : QLatin1String("-paused"));
}

void StatusItem::setListening(bool listening) {
    listeningImage_ = listening;
    // A StatusNotifierItem host is sent the theme's name and the pixels both.
    tray_.setIcon(QIcon::fromTheme(themeName(listening), icon(listening)));
    tray_.setToolTip(listening ? QStringLiteral("Kestrola • Listening")
                               : QStringLiteral("Kestrola • Paused"));
}

} // namespace kestrola
