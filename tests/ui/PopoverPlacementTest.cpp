// Where the panel goes: next to the tray icon, inside the screen's usable area.

#include "ui/PopoverPlacement.h"

#include <gtest/gtest.h>

namespace kestrola {
namespace {

TEST(PopoverPlacement, HangsFromTheIconInsideTheScreen) {
    // A 1920 × 1080 screen; a top panel 30 high or a bottom panel 40 high is outside `available`.
    const QRect topBar(0, 30, 1920, 1050);
    const QRect bottomBar(0, 0, 1920, 1040);
    const QSize panel(528, 400);
    const QPoint cursor(700, 500);
    struct Case {
        const char* name;
        QRect anchor;
        QRect available;
        QSize size;
        QPoint cursor;
        QPoint topLeft;
    };
    const Case cases[] = {
        // Centred below an icon in a top bar; the gap to the icon is more than the inset needs.
        {"below an icon at the top", QRect(1000, 3, 24, 24), topBar, panel, cursor,
         QPoint(1012 - 264, 38)},
        // Above an icon in a bottom bar: its bottom edge 8 above the bar.
        {"above an icon at the bottom", QRect(1000, 1048, 24, 24), bottomBar, panel, cursor,
         QPoint(748, 1040 - 8 - 400)},
        // Icon at the right end: the right edge is kept 8 inside.
        {"past the right edge", QRect(1890, 3, 24, 24), topBar, panel, cursor,
         QPoint(1920 - 8 - 528, 38)},
        {"past the left edge", QRect(2, 3, 24, 24), topBar, panel, cursor, QPoint(8, 38)},
        // Wider than the inset screen: its left edge stays at the inset.
        {"wider than the screen", QRect(300, 3, 24, 24), QRect(0, 30, 500, 1050), panel, cursor,
         QPoint(8, 38)},
        // A tray on a second screen to the right of the first.
        {"on a second screen", QRect(3800, 3, 24, 24), QRect(1920, 30, 1920, 1050), panel, cursor,
         QPoint(3840 - 8 - 528, 38)},
        // Tray at the left edge, icon half-way down: below fits.
        {"a side panel", QRect(4, 500, 24, 24), QRect(32, 0, 1888, 1080), panel, cursor,
         QPoint(40, 528)},
        // Neither below nor above fits: the side with more room, then pushed inside.
        {"taller than both sides", QRect(1000, 500, 24, 24), QRect(0, 0, 1920, 800),
         QSize(528, 600), cursor, QPoint(748, 8)},
        {"taller than the screen", QRect(1000, 3, 24, 24), QRect(0, 30, 1920, 300), panel, cursor,
         QPoint(748, 38)},
        // No icon rectangle: at the pointer, kept inside.
        {"at the cursor", QRect(), topBar, panel, QPoint(700, 500), QPoint(700 - 263, 505)},
        {"at the cursor near the bottom right", QRect(), bottomBar, panel, QPoint(1910, 1030),
         QPoint(1920 - 8 - 528, 1030 - 4 - 400)},
        {"at the cursor in a corner", QRect(), topBar, panel, QPoint(0, 0), QPoint(8, 38)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = fitPopover(c.anchor, c.size, c.available, c.cursor);
        EXPECT_EQ(placed.topLeft(), c.topLeft);
        EXPECT_EQ(placed.size(), c.size);
        if (c.size.width() <= c.available.width() - 16 &&
            c.size.height() <= c.available.height() - 16) {
            EXPECT_TRUE(c.available.adjusted(8, 8, -8, -8).contains(placed));
        }
    }
}

} // namespace
} // namespace kestrola
