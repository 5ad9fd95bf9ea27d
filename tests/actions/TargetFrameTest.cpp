/*
 * Table test of Desktop::targetFrame, which picks the screen showing most of a window and returns
 * that screen's usable area as the frame. Windows and results measure y downwards from the top of
 * the primary screen, while screens measure it upwards from the bottom, so the cases check the
 * conversion along with the choice. Each FrameCase row runs once through the TEST_P body.
 */
#include "actions/Desktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrola {
namespace {

// The rows below fill this by position, so the order of the fields matters.
struct FrameCase {
    const char* what;
    QRectF window;               // top-left origin, y down
    std::vector<QRectF> screens; // bottom-left origin, y up; primary first
    // The full height of the primary screen, not its usable part. A screen's top edge becomes
    // primaryHeight - (y + height): for the 760-point usable area of an 800-point primary that is
    // 800 - (0 + 760) = 40.
    double primaryHeight;
    std::optional<QRectF> expected; // top-left origin
};

// A 1280x800 primary with a 40-point panel at its top, and a 1920x1080 screen to its right
// whose bottom edge lines up with the primary's.
const QRectF primaryUsable(0, 0, 1280, 760);
// Taller than the primary from the same bottom edge, so its converted top is 800 - 1080 = -280.
const QRectF rightUsable(1280, 0, 1920, 1080);

class TargetFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(TargetFrame, fillsTheScreenShowingMostOfTheWindow) {
    const FrameCase& c = GetParam();
    // An empty optional equals only another empty one, so with no screens a null rectangle would
    // not pass.
    EXPECT_EQ(Desktop::targetFrame(c.window, c.screens, c.primaryHeight), c.expected) << c.what;
}

// Overlap decides the choice. A window at x 1180 to 1580 has 100 points of its width on the
// primary and 300 on the right screen, so the right one wins; at 1080 to 1480 it is 200 each and
// the first listed stays. The window at y -380 to -280 ends exactly where the right screen begins,
// which is an overlap of zero, so it counts as being on no screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetFrame,
    ::testing::Values(FrameCase{"no screens", QRectF(10, 10, 100, 100), {}, 800, std::nullopt},
                      FrameCase{"one screen, window on it",
                                QRectF(10, 60, 300, 200),
                                {primaryUsable},
                                800,
                                QRectF(0, 40, 1280, 760)},
                      FrameCase{"one screen, window far off it",
                                QRectF(5000, 5000, 300, 200),
                                {primaryUsable},
                                800,
                                QRectF(0, 40, 1280, 760)},
                      FrameCase{"window wholly on the second screen",
                                QRectF(1500, 300, 400, 300),
                                {primaryUsable, rightUsable},
                                800,
                                QRectF(1280, -280, 1920, 1080)},
                      FrameCase{"window mostly on the second screen",
                                QRectF(1180, 100, 400, 300),
                                {primaryUsable, rightUsable},
                                800,
                                QRectF(1280, -280, 1920, 1080)},
                      FrameCase{"exactly half on each screen: the first listed wins",
                                QRectF(1080, 100, 400, 300),
                                {primaryUsable, rightUsable},
                                800,
                                QRectF(0, 40, 1280, 760)},
                      FrameCase{"the primary's height, not a screen's own, converts every screen",
                                QRectF(1800, 500, 400, 300),
                                {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 760)},
                                1080,
                                QRectF(1920, 320, 1280, 760)},
                      FrameCase{"window on no screen: the primary",
                                QRectF(-3000, -3000, 200, 200),
                                {primaryUsable, rightUsable},
                                800,
                                QRectF(0, 40, 1280, 760)},
                      FrameCase{"window only touching the second screen's top edge: the primary",
                                QRectF(1380, -380, 100, 100),
                                {primaryUsable, rightUsable},
                                800,
                                QRectF(0, 40, 1280, 760)},
                      FrameCase{"screen above the primary has a negative y, used unchanged",
                                QRectF(100, -500, 400, 300),
                                {primaryUsable, QRectF(0, 800, 1280, 1024)},
                                800,
                                QRectF(0, -1024, 1280, 1024)},
                      FrameCase{"the best of three is the last",
                                QRectF(3300, 100, 300, 300),
                                {primaryUsable, rightUsable, QRectF(3200, 0, 1024, 768)},
                                800,
                                QRectF(3200, 32, 1024, 768)}));

} // namespace
} // namespace kestrola
