// The windows' symbols: each has a drawing of ours, named after it, that draws something.

#include "ui/Symbols.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

TEST(WindowSymbols, EveryDrawingIsThereAndDrawsSomething) {
    const Symbol added[] = {Symbol::keyboard, Symbol::terminal, Symbol::search,
                            Symbol::clear,    Symbol::micOff,   Symbol::accessibility,
                            Symbol::checkmark};
    QStringList names;
    for (const Symbol symbol : added) {
        SCOPED_TRACE(symbols::name(symbol).toStdString());
        names << symbols::name(symbol);
        // A missing resource ends the whole test here, so the symbols after it go unchecked; the
        // trace names the one that failed.
        ASSERT_TRUE(QFile::exists(symbols::resourcePath(symbol)));
        EXPECT_EQ(symbols::icon(symbol).name(), symbols::name(symbol));
        // The ratio of 1.0 keeps the image at no more than 16 by 16 pixels whatever the screen,
        // and ARGB32 gives each pixel an alpha to read.
        const QImage image = symbols::icon(symbol)
                                 .pixmap(QSize(16, 16), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // Counts nearly opaque pixels, alpha 201 to 255, so faint edges add nothing; at least 9
        // are needed.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ink += image.pixelColor(x, y).alpha() > 200 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 8) << "nothing drawn";
    }
    // Seven names go in, so a shared one leaves six or fewer.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), static_cast<int>(std::size(added))) << "two symbols share a name";
}

} // namespace
} // namespace kestrola
