/*
 * Gives the windows their shared look: fonts, colours that stay readable on the current palette,
 * button styles, bare layouts and tinted symbols. The colour functions build on luminance() and
 * contrast(): a colour is moved in lightness, step by step, until its contrast with a fixed
 * partner is high enough. accent() derives a whole button set this way, and makeProminent() writes
 * it into a button. Palette colours are read at the time of the call, so a widget styled here
 * needs styling again after the palette changes.
 */
#include "ui/WindowStyle.h"

#include "ui/PanelStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrola::windowstyle {

using panelstyle::scaled;

QFont title(const QFont& base) {
    QFont font = scaled(base, 1.5);
    font.setBold(true);
    return font;
}

QFont title2(const QFont& base) {
    QFont font = scaled(base, 1.35);
    font.setBold(true);
    return font;
}

QFont callout(const QFont& base) {
    return scaled(base, 0.92);
}

// Compares the window colour with its text instead of using a fixed threshold; equal lightness
// counts as light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette own = widget->palette();
    // The Disabled group is left alone, so a disabled widget keeps its greyed text. Setting both
    // roles serves labels and buttons alike.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::WindowText, colour);
        own.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(own);
}

// Relative luminance, 0 for black and 1 for white: each sRGB channel is made linear, then
// weighted, the weights adding up to 1. Alpha is ignored, so translucent colours must be blended
// first, as readableOn() does.
double luminance(const QColor& colour) {
    const auto channel = [](float value) {
        const double c = value;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Runs from 1 for equal colours to 21 for black on white (1.05 / 0.05). The order of the arguments
// does not matter, and the 0.05 keeps the divisor above zero.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// `colour` with its HSL lightness moved by `step` (negative: darker), within 0..1.
QColor shifted(const QColor& colour, double step) {
    const QColor hsl = colour.toHsl();
    // Clamped because fromHslF() gives an invalid colour for a lightness outside 0..1.
    const double lightness = std::clamp(hsl.lightnessF() + step, 0.0, 1.0);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), static_cast<float>(lightness))
        .toRgb();
}

// `fill` moved away from `text` in lightness until `text` has `ratio` on it (or the end of the
// scale is reached).
QColor clearOf(const QColor& fill, const QColor& text, double ratio) {
    // The direction is chosen once and never reversed. A fill of luminance 0.5 under a text of 0.3
    // gets lighter and ends at 1.05 / 0.35 = 3 at best, though black would give 7. The result can
    // therefore miss `ratio`, and accent() tests for that.
    const double step = luminance(text) > luminance(fill) ? -0.01 : 0.01;
    QColor result = fill.toRgb();
    for (int i = 0; i < 100 && contrast(result, text) < ratio; ++i) {
        result = shifted(result, step);
    }
    return result;
}

} // namespace

QColor readableOn(const QColor& colour, const QColor& background) {
    // Drawn over the background: a translucent colour as it comes out.
    const QColor rgb = colour.toRgb();
    const QColor under = background.toRgb();
    // At alpha 0.5, a channel of 1.0 over 0.0 comes out as 0.5, and that is the colour whose
    // contrast counts.
    const float alpha = rgb.alphaF();
    const auto mix = [alpha](float top, float bottom) {
        return top * alpha + bottom * (1 - alpha);
    };
    const QColor opaque =
        QColor::fromRgbF(mix(rgb.redF(), under.redF()), mix(rgb.greenF(), under.greenF()),
                         mix(rgb.blueF(), under.blueF()));
    // A little above the level, so that rounding to 8 bits per channel never takes it below.
    return clearOf(opaque, under, minimumContrast + 0.1);
}

// Readable on the palette's Window colour only; the hue is a starting point that readableOn()
// leaves alone when its contrast already suffices.
QColor warning(const QPalette& palette) {
    const QColor hue = isDark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x5f, 0x00);
    return readableOn(hue, palette.color(QPalette::Window));
}

QColor success(const QPalette& palette) {
    const QColor hue = isDark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x1f, 0x8f, 0x3a);
    return readableOn(hue, palette.color(QPalette::Window));
}

AccentColours accent(const QPalette& palette) {
    // A little above the level, so that rounding to 8 bits per channel never takes it below.
    constexpr double target = minimumContrast + 0.1;
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    // The theme's own text colour is kept if moving the fill alone is enough.
    QColor fill = clearOf(highlight, text, target);
    if (contrast(fill, text) < target) {
        // A text in the middle of the scale: black or white, whichever reads better.
        text = contrast(highlight, Qt::black) > contrast(highlight, Qt::white) ? QColor(Qt::black)
                                                                               : QColor(Qt::white);
        // Starts again from the untouched highlight, as the first attempt may have run to the end
        // of the scale, away from the theme's hue.
        fill = clearOf(highlight, text, target);
    }
    // The other shades move further from the text, so hovering or pressing does not cost contrast.
    // With white text and a fill of lightness 0.40, hover is 0.36, pressed 0.31, border 0.28 and
    // focus 0.16.
    const double away = luminance(text) > luminance(fill) ? -1.0 : 1.0;
    AccentColours colours;
    colours.fill = fill;
    colours.hover = shifted(fill, away * 0.04);
    colours.pressed = shifted(fill, away * 0.09);
    colours.text = text;
    colours.border = shifted(fill, away * 0.12);
    colours.focus = shifted(fill, away * 0.24);
    return colours;
}

void makeProminent(QPushButton* button) {
    const QPalette base = QApplication::palette();
    const AccentColours colours = accent(base);
    QPalette own = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::Button, colours.fill);
        own.setColor(group, QPalette::ButtonText, colours.text);
        own.setColor(group, QPalette::HighlightedText, colours.text);
    }
    // The palette carries the same colours as the style sheet below, for code that reads them from
    // the button.
    button->setPalette(own);
    // The style would lighten and shade the fill (Fusion does, by up to a third of its
    // lightness), which takes the text below its contrast: the button is drawn in these colours.
    const auto name = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor disabledFill = base.color(QPalette::Disabled, QPalette::Button);
    const QColor disabledText = base.color(QPalette::Disabled, QPalette::ButtonText);
    // The order of the rules matters: a pressed button is also hovered, and with equal weight the
    // later rule wins, so pressed follows hover and disabled comes last. Focus changes only the
    // border's colour, not its width, so the button keeps its size.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 4px; padding: 4px 12px; }"
                       " QPushButton:hover { background-color: %4; }"
                       " QPushButton:pressed { background-color: %5; }"
                       " QPushButton:focus { border-color: %8; }"
                       " QPushButton:disabled { background-color: %6; color: %7;"
                       " border-color: %6; }")
            .arg(name(colours.fill), name(colours.text), name(colours.border), name(colours.hover),
                 name(colours.pressed), name(disabledFill), name(disabledText),
                 name(colours.focus)));
}

void makePlain(QPushButton* button) {
    // The sheet has to go as well: its fixed colours would override the palette restored next.
    button->setStyleSheet(QString());
    button->setPalette(QApplication::palette());
}

// Changes only the palette, so a button that was prominent needs makePlain() first, or its style
// sheet keeps deciding the text colour.
void makeDestructive(QPushButton* button) {
    const QPalette base = QApplication::palette();
    const QColor red = isDark(base) ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x28);
    QPalette own = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::ButtonText, red);
    }
    button->setPalette(own);
}

// The layout has no parent; the caller must add it to a layout or set it on a widget, which then
// owns it.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Without this, QLabel guesses the format and would render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    // Makes the height hint a minimum, so a tight layout does not cut off wrapped lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return label;
}

// An invalid `colour` means the symbol follows the palette's text colour.
SymbolView::SymbolView(Symbol symbol, int size, QWidget* parent, QColor colour)
    : QWidget(parent)
    , symbol_(symbol)
    , colour_(colour) {
    setFixedSize(size, size);
    // The text next to it says what it means.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QIcon icon = symbols::icon(symbol_, QPalette::WindowText);
    if (!colour_.isValid()) {
        icon.paint(&p, rect());
        return;
    }
    // The same drawing, painted over in our own colour.
    const qreal ratio = devicePixelRatioF();
    QPixmap shape = icon.pixmap(size(), ratio);
    {
        // The inner scope ends this painter before the pixmap is drawn below.
        QPainter tint(&shape);
        // SourceIn keeps the drawing's alpha and replaces its colour, so edges stay smooth and
        // empty parts stay empty.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The rectangle is in device pixels while the painter counts logical ones; at ratio 2 it
        // is twice too large each way and is simply clipped.
        tint.fillRect(shape.rect(), colour_);
    }
    p.drawPixmap(rect(), shape);
}

QHBoxLayout* symbolText(Symbol symbol, QLabel* label, QWidget* parent, int spacing) {
    QHBoxLayout* layout = row(spacing);
    // Measured once, so the label needs its final font before this call.
    const int size = QFontMetrics(label->font()).height();
    layout->addWidget(new SymbolView(symbol, size, parent), 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    return layout;
}

} // namespace kestrola::windowstyle
