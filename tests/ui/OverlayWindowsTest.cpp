// The overlay windows follow the controller's overlay: one window per showing, the older one
// hidden and deleted at once, a hidden voice overlay kept until the next showing; each clear of
// the open panel. (Where the window sits and how long it stays are tested on a real X server in
// app_overlay_tray_test.)

#include "app/ControllerTestSupport.h"

#include "ui/Overlay.h"

#include <QGuiApplication>
#include <QScreen>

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

TEST(OverlayPosition, KeepsClearOfAnOpenPanelInItsCorner) {
    struct Case {
        const char* name;
        QRect available;
        QRect panel;
        QPoint at;
    };
    const QSize box(300, 60);
    const QRect screen(0, 0, 1280, 800);
    const QRect belowTopBar(0, 30, 1280, 770);
    const Case cases[] = {
        {"no panel: the corner", screen, {}, {958, 718}},
        {"under a top bar: the corner", belowTopBar, {}, {958, 718}},
        {"panel bottom right: left of it", screen, {744, 192, 528, 600}, {432, 718}},
        {"panel bottom right under a top bar", belowTopBar, {744, 192, 528, 600}, {432, 718}},
        {"panel top right: the corner is free", screen, {744, 8, 528, 500}, {958, 718}},
        {"panel bottom left: the corner is free", screen, {8, 192, 528, 600}, {958, 718}},
        {"panel top left: the corner is free", screen, {8, 8, 528, 600}, {958, 718}},
        {"panel just clear of the corner", screen, {744, 192, 528, 514}, {958, 718}},
        {"panel a pixel into the gap", screen, {744, 192, 528, 515}, {432, 718}},
        {"wide panel at the bottom: above it", screen, {100, 500, 1172, 292}, {958, 428}},
        {"panel filling the area: covered", screen, {0, 0, 1280, 800}, {958, 718}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = overlayPosition(box, c.available, c.panel);
        EXPECT_EQ(at, c.at) << at.x() << "," << at.y();
        const QRect placed(at, box);
        EXPECT_TRUE(c.available.contains(placed));
        if (c.at != QPoint(958, 718)) {
            EXPECT_FALSE(placed.intersects(c.panel.adjusted(-Overlay::panelGap, -Overlay::panelGap,
                                                            Overlay::panelGap, Overlay::panelGap)));
        }
    }
}

// A panel that is a window, as the program's is.
class WindowPanel : public QWidget, public PanelHost {
public:
    bool isShown() const override { return isVisible(); }
    void open(const QRect&) override { show(); }
    void openAsWindow() override { show(); }
    void close() override { hide(); }
};

TEST_F(OverlayWindowsTest, TheBoxKeepsClearOfThePanelOpenInItsCorner) {
    Controller& c = controller();
    auto owned = std::make_unique<WindowPanel>();
    WindowPanel* shown = owned.get();
    c.setPanel(std::move(owned));
    panel = nullptr; // the fixture's fake is gone
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    shown->setGeometry(
        QRect(QPoint(), QSize(300, 400)).translated(available.bottomRight() - QPoint(307, 407)));
    OverlayWindows windows(c);

    shown->show();
    c.show(QStringLiteral("Double snap · Files is in front"));
    ASSERT_TRUE(windows.current());
    EXPECT_FALSE(windows.current()->frameGeometry().intersects(shown->frameGeometry()));
    EXPECT_TRUE(available.contains(windows.current()->frameGeometry()));

    shown->hide();
    c.show(QStringLiteral("Single snap · Sent hotkey"));
    ASSERT_TRUE(windows.current());
    EXPECT_EQ(windows.current()->pos(),
              overlayPosition(windows.current()->size(), available, QRect()))
        << "the corner while the panel is closed";
    EXPECT_TRUE(windows.current()->frameGeometry().intersects(shown->frameGeometry()))
        << "where the panel was";
}

} // namespace
} // namespace kestrola::test
