// The overlay windows follow the controller's overlay: one window per showing, the older one
// hidden and deleted at once, a hidden voice overlay kept until the next showing. (Where the
// window sits and how long it stays are tested on a real X server in app_overlay_tray_test.)

#include "app/ControllerTestSupport.h"

#include "ui/Overlay.h"

namespace kestrola::test {
namespace {

using OverlayWindowsTest = ControllerFixture;

TEST_F(OverlayWindowsTest, OneWindowPerShowingWhileTheControllerKeepsIt) {
    Controller& c = controller();
    OverlayWindows windows(c);
    EXPECT_EQ(windows.current(), nullptr);

    c.show(QStringLiteral("first"));
    const QPointer<Overlay> first = windows.current();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("first"));
    EXPECT_TRUE(first->isVisible());

    c.show(QStringLiteral("second"));
    const QPointer<Overlay> second = windows.current();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->text(), QStringLiteral("second"));
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(waitFor([&] { return first.isNull(); })) << "the older window is deleted";

    // Voice mode: paused, the overlay is hidden and stays the current one until the next text.
    c.setVoiceTask(TaskHandle());
    c.show(QStringLiteral("Listening… e.g. Open Calculator"));
    const QPointer<Overlay> voice = windows.current();
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->lines().size(), 2);
    c.pause(QStringLiteral("Listening paused"));
    ASSERT_TRUE(voice);
    EXPECT_FALSE(voice->isVisible());
    EXPECT_EQ(windows.current(), voice.data());

    c.show(QStringLiteral("Single snap · Sent hotkey"));
    ASSERT_TRUE(windows.current());
    EXPECT_NE(windows.current(), voice.data());
    EXPECT_TRUE(windows.current()->isVisible());

    // A follower made later shows what the controller shows now.
    OverlayWindows late(c);
    ASSERT_TRUE(late.current());
    EXPECT_EQ(late.current()->text(), QStringLiteral("Single snap · Sent hotkey"));
}

} // namespace
} // namespace kestrola::test
