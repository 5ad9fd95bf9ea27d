#include "ui/Overlay.h"

#include "app/Controller.h"
#include "app/PanelHost.h"
#include "platform/OverlayLayer.h"
#include "ui/PanelStyle.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>

namespace kestrola {

Overlay::Overlay(const QString& text)
    : QWidget(nullptr,
              // A tool tip window is not managed by the window manager: it shows on every
              // desktop, gets no frame that would swallow clicks, and is never activated.
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                  Qt::X11BypassWindowManagerHint)
    , text_(text) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Kestrola"));
    font_ = panelstyle::scaled(font(), 1.15);
    font_.setWeight(QFont::DemiBold);
    layOut();
}

void Overlay::layOut() {
    const QFontMetrics metrics(font_);
    QStringList all;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            all.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(maximumTextWidth);
            all.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    lines_ = all.mid(0, maximumLines);
    if (all.size() > maximumLines) {
        // Mark the cut: the last shown line ends in an ellipsis, elided further if it must be.
        lines_.last() = metrics.elidedText(lines_.last() + QStringLiteral("…"), Qt::ElideRight,
                                           maximumTextWidth);
    }
    int widest = 0;
    for (const QString& line : std::as_const(lines_)) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    textWidth_ = std::min(widest, maximumTextWidth);
    const int height = static_cast<int>(lines_.size()) * metrics.lineSpacing();
    setFixedSize(textWidth_ + 2 * padding, height + 2 * padding);
    // Without a compositor the translucent corners would come out black; the window's own
    // shape cuts them off instead.
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(box.toFillPolygon().toPolygon()));
}

QPoint overlayPosition(const QSize& size, const QRect& available, const QRect& panel) {
    constexpr int margin = Overlay::screenMargin;
    constexpr int gap = Overlay::panelGap;
    const QRect inside = available.adjusted(margin, margin, -margin, -margin);
    const QRect corner(
        QPoint(inside.right() - size.width() + 1, inside.bottom() - size.height() + 1), size);
    const QRect clearance = panel.adjusted(-gap, -gap, gap, gap);
    if (panel.isEmpty() || !corner.intersects(clearance)) {
        return corner.topLeft();
    }
    const QRect left(QPoint(clearance.left() - size.width(), corner.top()), size);
    const QRect above(QPoint(corner.left(), clearance.top() - size.height()), size);
    for (const QRect& place : {left, above}) {
        if (inside.contains(place) && !place.intersects(clearance)) {
            return place.topLeft();
        }
    }
    return corner.topLeft();
}

void Overlay::present(const QRect& panel) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(overlayPosition(size(), screen->availableGeometry(), panel));
    }
    show();
    raise();
}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(225);
    painter.fillPath(box, fill);
    QColor edge = palette().color(QPalette::Mid);
    edge.setAlpha(120);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(box);

    painter.setFont(font_);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font_);
    int y = padding;
    for (const QString& line : std::as_const(lines_)) {
        painter.drawText(QRect(padding, y, textWidth_, metrics.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

OverlayWindows::OverlayWindows(Controller& controller, QObject* parent,
                               platform::OverlayLayer* layer)
    : QObject(parent)
    , layer_(layer) {
    connect(&controller, &Controller::overlayChanged, this,
            [this, &controller] { follow(controller); });
    follow(controller);
}

OverlayWindows::~OverlayWindows() {
    delete current_;
}

void OverlayWindows::follow(Controller& controller) {
    const std::optional<Controller::OverlayState>& state = controller.overlay();
    if (current_ && (!state || state->serial != serial_)) {
        // Its own hiding step may still come; it finds the window gone and leaves the new one.
        if (layer_ != nullptr) {
            layer_->hide();
        }
        current_->hide();
        current_->deleteLater();
        current_ = nullptr;
    }
    if (!state) {
        return;
    }
    if (!current_ && state->serial != serial_ && state->visible) {
        serial_ = state->serial;
        current_ = new Overlay(state->text);
        if (layer_ != nullptr) {
            QImage image(current_->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            current_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            if (layer_->show(image, Overlay::screenMargin)) {
                return;
            }
        }
        // A command run from the panel leaves it open: the box keeps clear of its buttons.
        QRect panel;
        if (const auto* widget = dynamic_cast<const QWidget*>(controller.panel());
            widget && widget->isVisible()) {
            panel = widget->frameGeometry();
        }
        current_->present(panel);
    }
    if (current_ && !state->visible) {
        if (layer_ != nullptr) {
            layer_->hide();
        }
        current_->hide();
    }
}

} // namespace kestrola
