/*
 * Turns a symbol into a QIcon whose pixels are made on request. symbols::icon wraps a SymbolEngine
 * that holds only the symbol and a colour role, and the engine's painting and pixmap calls all end
 * in render. There the shape comes from themeIcon, which walks the names of themeNames, or else
 * from the SVG at resourcePath, and is then filled with a palette colour. The engine caches
 * nothing, so each render reads the theme and the palette afresh.
 */
#include "ui/Symbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>

namespace kestrola {

namespace symbols {

QStringList themeNames(Symbol symbol) {
    switch (symbol) {
    case Symbol::waveform:
        return {QStringLiteral("audio-input-microphone")};
    case Symbol::play:
        return {QStringLiteral("media-playback-start")};
    case Symbol::pause:
        return {QStringLiteral("media-playback-pause")};
    case Symbol::lock:
        return {QStringLiteral("changes-prevent"), QStringLiteral("system-lock-screen")};
    case Symbol::plus:
        return {QStringLiteral("list-add")};
    case Symbol::pencil:
        return {QStringLiteral("document-edit")};
    case Symbol::list:
        return {QStringLiteral("view-list")};
    case Symbol::maximize:
        return {QStringLiteral("view-fullscreen")};
    case Symbol::maximizeFill:
        return {}; // no theme has a filled form; ours keeps the pair consistent
    case Symbol::keyboard:
        return {QStringLiteral("input-keyboard")};
    case Symbol::terminal:
        return {QStringLiteral("utilities-terminal")};
    case Symbol::search:
        return {QStringLiteral("edit-find"), QStringLiteral("system-search")};
    case Symbol::clear:
        return {QStringLiteral("edit-clear")};
    case Symbol::micOff:
        return {QStringLiteral("microphone-sensitivity-muted"),
                QStringLiteral("audio-input-microphone-muted")};
    case Symbol::accessibility:
        return {QStringLiteral("preferences-desktop-accessibility")};
    case Symbol::checkmark:
        return {QStringLiteral("emblem-ok"), QStringLiteral("object-select")};
    }
    return {};
}

// The enumerator's value is the index into the table, so the table must keep the order of Symbol
// and gain an entry with each new one: micOff is 13 and reads "mic-off". The SVG's resource path
// is built from the same string, so the two must change together.
QString name(Symbol symbol) {
    static const char* const names[] = {"waveform",      "play",     "pause",         "lock",
                                        "plus",          "pencil",   "list",          "maximize",
                                        "maximize-fill", "keyboard", "terminal",      "search",
                                        "clear",         "mic-off",  "accessibility", "checkmark"};
    return QString::fromLatin1(names[static_cast<int>(symbol)]);
}

QString resourcePath(Symbol symbol) {
    return QStringLiteral(":/kestrola/symbols/") + name(symbol) + QStringLiteral(".svg");
}

} // namespace symbols

namespace {

// The theme icon of that meaning, if the theme has one. Symbolic forms first: they are the
// monochrome ones, meant to be drawn in the text colour.
QIcon themeIcon(Symbol symbol) {
    // For lock this asks for changes-prevent-symbolic, changes-prevent,
    // system-lock-screen-symbolic and system-lock-screen, in that order, and takes the first one
    // the theme has. A null icon at the end makes render use the SVG.
    for (const QString& name : symbols::themeNames(symbol)) {
        for (const QString& candidate : {name + QStringLiteral("-symbolic"), name}) {
            if (QIcon::hasThemeIcon(candidate)) {
                return QIcon::fromTheme(candidate);
            }
        }
    }
    return {};
}

// Draws the shape (theme icon or our SVG) and paints it over in one palette colour.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(Symbol symbol, QPalette::ColorRole role)
        : symbol_(symbol)
        , role_(role) {}

    QIconEngine* clone() const override { return new SymbolEngine(symbol_, role_); }
    QString key() const override { return QStringLiteral("kestrola.symbol"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // With a device ratio of 1.5, a 16 × 16 rect gets an image of 24 × 24 pixels.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap image = render(rect.size(), ratio, mode);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return render(size, 1.0, mode);
    }

    // `size` is in device pixels here (QIcon has multiplied it already).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // render wants a logical size, so the scale is divided out here and multiplied in again
        // there: 32 pixels at scale 2 become 16, then 32. A scale of zero or less counts as 1,
        // which keeps the division valid.
        if (scale <= 0) {
            scale = 1;
        }
        return render(QSizeF(size / scale).toSize(), scale, mode);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString iconName() override { return symbols::name(symbol_); }

private:
    QPixmap render(const QSize& logical, qreal ratio, QIcon::Mode mode) const {
        const QSize device(static_cast<int>(std::lround(logical.width() * ratio)),
                           static_cast<int>(std::lround(logical.height() * ratio)));
        QPixmap out(device);
        out.fill(Qt::transparent);
        if (device.isEmpty()) {
            return out;
        }
        {
            // The painter has its own block so that it has ended before the pixmap is given its
            // ratio and returned.
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (const QIcon theme = themeIcon(symbol_); !theme.isNull()) {
                theme.paint(&p, QRect(QPoint(), device));
            } else {
                QSvgRenderer svg(symbols::resourcePath(symbol_));
                svg.render(&p, QRectF(QPointF(), QSizeF(device)));
            }
            // SourceIn keeps the alpha already drawn and replaces the colour, so a many-coloured
            // theme icon becomes a one-colour shape and its transparent parts stay clear.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            const QPalette palette = QGuiApplication::palette();
            const QPalette::ColorGroup group =
                mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
            p.fillRect(out.rect(), palette.color(group, role_));
        }
        // Set after drawing: until here the pixmap's coordinates are device pixels, as the rects
        // above expect.
        out.setDevicePixelRatio(ratio);
        return out;
    }

    Symbol symbol_;
    QPalette::ColorRole role_;
};

} // namespace

QIcon symbols::icon(Symbol symbol, QPalette::ColorRole role) {
    return QIcon(new SymbolEngine(symbol, role));
}

} // namespace kestrola
