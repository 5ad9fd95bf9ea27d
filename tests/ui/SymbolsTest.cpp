// The panel's symbols: our drawings exist, they follow the palette, and they are sharp on HiDPI.

#include "ui/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

// Renders the symbols to small images and judges them by their pixels. One test goes through this
// table and checks that each symbol has its resource, its name and some ink; the others take a
// single symbol and look at its lightness under two palettes or at its detail at twice the pixel
// ratio. The two helpers count only nearly opaque pixels, so soft edges do not sway the result.
// The palette belongs to the whole application, so a test that changes it holds a PaletteScope.
constexpr Symbol allSymbols[] = {Symbol::waveform, Symbol::play,     Symbol::pause,
                                 Symbol::lock,     Symbol::plus,     Symbol::pencil,
                                 Symbol::list,     Symbol::maximize, Symbol::maximizeFill};

// The darkest and lightest lightness among the icon's visible pixels.
std::pair<int, int> inkRange(const QImage& image) {
    // Both start at the far end, so the first visible pixel replaces them. An image without one
    // gives {255, 0}.
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200) {
                darkest = std::min(darkest, c.lightness());
                lightest = std::max(lightest, c.lightness());
            }
        }
    }
    return {darkest, lightest};
}

int visiblePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y).alpha() > 200 ? 1 : 0;
        }
    }
    return count;
}

// Puts the application's palette back on leaving the scope, also when a test ends early, so later
// tests see the colours they started with.
struct PaletteScope {
    QPalette saved = QApplication::palette();
    ~PaletteScope() { QApplication::setPalette(saved); }
};

TEST(Symbols, EveryDrawingIsThereAndNamed) {
    for (const Symbol symbol : allSymbols) {
        SCOPED_TRACE(symbols::name(symbol).toStdString());
        EXPECT_TRUE(QFile::exists(symbols::resourcePath(symbol)));
        EXPECT_EQ(symbols::icon(symbol).name(), symbols::name(symbol));
        const QImage image = symbols::icon(symbol)
                                 .pixmap(QSize(16, 16), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // At ratio 1.0 the image has 16 × 16 = 256 pixels, and more than 8 of them must be nearly
        // opaque.
        EXPECT_GT(visiblePixels(image), 8) << "nothing drawn";
    }
}

TEST(Symbols, FollowTheLightAndTheDarkPalette) {
    PaletteScope scope;
    QPalette light;
    light.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(light);
    const QImage onLight = symbols::icon(Symbol::pencil).pixmap(QSize(16, 16), 1.0).toImage();
    // The text colour 0x20 has lightness 32, so even the lightest ink must stay below 80.
    EXPECT_LT(inkRange(onLight).second, 80);

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    // The same icon object: it takes the colour when painted, not when made.
    const QIcon icon = symbols::icon(Symbol::pencil);
    const QImage onDark = icon.pixmap(QSize(16, 16), 1.0).toImage();
    // Here 0xee is lightness 238, so even the darkest ink must be above 180.
    EXPECT_GT(inkRange(onDark).first, 180);
}

TEST(Symbols, AreRenderedAtTheDevicePixelRatio) {
    const QPixmap sharp = symbols::icon(Symbol::lock).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
    // Drawn at 32 px, not a 16 px image blown up: a blown-up image has its pixels in 2 × 2
    // blocks of one colour.
    const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    // Each step looks at one 2 × 2 block, with its top left pixel as the measure. One block with a
    // differing pixel is enough and ends both loops; x + 1 and y + 1 reach 31 at most.
    bool finer = false;
    for (int y = 0; y < 32 && !finer; y += 2) {
        for (int x = 0; x < 32 && !finer; x += 2) {
            const QRgb a = image.pixel(x, y);
            finer = image.pixel(x + 1, y) != a || image.pixel(x, y + 1) != a ||
                    image.pixel(x + 1, y + 1) != a;
        }
    }
    EXPECT_TRUE(finer);
}

} // namespace
} // namespace kestrola
