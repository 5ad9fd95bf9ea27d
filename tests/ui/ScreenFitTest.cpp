// Fixed-size windows inside the screen's available area: the placement rules on their own, and
// every window of the program on a 1280x800 screen at a scale of 1 and of 2.

#include "app/ControllerTestSupport.h"

#include "support/InertPanel.h"
#include "ui/AboutWindow.h"
#include "ui/AccessibilitySetup.h"
#include "ui/CommandEditor.h"
#include "ui/Controls.h"
#include "ui/PanelOperations.h"
#include "ui/ScreenFit.h"
#include "ui/ShortcutRecorder.h"
#include "ui/SnapTeaching.h"
#include "ui/VoiceGuide.h"
#include "ui/WindowRules.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace kestrola::test {
namespace {

using screenfit::frameAllowance;

// Expected sizes are the smaller of the wanted size and the area less the frame, taken separately
// for width and height, with a floor of 1x1.
TEST(ScreenFit, SizesShrinkToTheAreaLessTheFrame) {
    struct Case {
        const char* name;
        QSize wanted;
        QRect available;
        QSize fitted;
    };
    // Left, top, right, bottom: the frame takes 4 + 4 = 8 from the width and 32 + 4 = 36 from the
    // height. So 640x400 leaves 632x364, and 540x540 keeps its width but drops to 364 high. The
    // 6x20 area would leave -2x-16, which becomes 1x1.
    const QMargins frame(4, 32, 4, 4);
    const Case cases[] = {
        {"room to spare", {540, 540}, {0, 0, 1280, 800}, {540, 540}},
        {"too tall at 2x", {540, 540}, {0, 0, 640, 400}, {540, 364}},
        {"too wide and too tall", {700, 500}, {0, 0, 640, 400}, {632, 364}},
        {"exactly fits", {632, 364}, {0, 0, 640, 400}, {632, 364}},
        {"a panel takes the top", {540, 540}, {0, 30, 1280, 570}, {540, 534}},
        {"an area smaller than the frame", {100, 100}, {0, 0, 6, 20}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenfit::fitSize(c.wanted, c.available, frame), c.fitted);
    }
}

// The result is the corner of the frame, not of the window inside it. For 540x540 the framed size
// is 548x576, so on 1280x800 the corner is at (1280 - 548) / 2 = 366 and (800 - 576) / 2 = 112.
// The area's own origin is added: 1280 + 46 = 1326 on the second screen. When the framed size is
// larger than the area, that axis starts at the area's edge instead of going negative.
TEST(ScreenFit, FramesAreCentredAndKeepTheirTitleBarOnTheScreen) {
    struct Case {
        const char* name;
        QSize size;
        QRect available;
        QPoint frameTopLeft;
    };
    const QMargins frame(4, 32, 4, 4);
    const Case cases[] = {
        {"centred", {540, 540}, {0, 0, 1280, 800}, {366, 112}},
        {"on a second screen", {540, 364}, {1280, 0, 640, 400}, {1326, 0}},
        {"below a top panel", {400, 300}, {0, 30, 1280, 570}, {436, 147}},
        {"taller than the area: the top stays", {400, 900}, {0, 30, 1280, 570}, {436, 30}},
        {"wider than the area: the left stays", {1400, 300}, {100, 0, 1280, 800}, {100, 232}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenfit::centredFrame(c.size, c.available, frame), c.frameTopLeft);
    }
}

// Holds one set of window rules at a time, rebuilt for each screen and torn down with its windows
// before the controller fixture goes.
class ScreenFitWindowsTest : public ControllerFixture {
protected:
    void TearDown() override {
        closeAll();
        ControllerFixture::TearDown();
    }

    void closeAll() {
        // Null when no rules were made yet or an earlier call already cleared them, so calling
        // this twice is harmless.
        if (rules_) {
            // The windows are reached through the rules, so they are deleted before the rules are
            // reset. Windows that are not open come back as null, which delete ignores.
            for (QWidget* w : {rules_->setupWindow(), rules_->guide(), rules_->editor(),
                               rules_->teachingWindow(), rules_->aboutWindow()}) {
                delete w;
            }
        }
        settle();
        rules_.reset();
    }

    // The rules with the program's windows, each made on `screen`.
    WindowRules& rules(QScreen* screen) {
        // Made with empty factories first, because the standard factories need a reference to the
        // rules that will use them. The real ones are set below, before a window is asked for.
        rules_ = std::make_unique<WindowRules>(controller(), WindowRules::Factories{});
        WindowRules::Factories standard =
            standardWindows(controller(), *rules_, [] { return AccessProblem::windowManager; });
        // Sets the screen before the rules get the window back from its factory. A null window is
        // passed on as it is.
        const auto on = [screen](QWidget* w) {
            if (w) {
                w->setScreen(screen);
            }
            return w;
        };
        WindowRules::Factories placed;
        // These closures outlive this function inside the rules, so they capture the standard
        // factories and the helper by value.
        placed.setup = [=] { return on(standard.setup()); };
        placed.guide = [=] { return on(standard.guide()); };
        placed.editor = [=](std::optional<int> g, QUuid id) { return on(standard.editor(g, id)); };
        placed.teaching = [=] { return on(standard.teaching()); };
        // Built directly rather than by the standard factory, with fixed paths, so the text to lay
        // out is the same on every machine.
        placed.about = [=] {
            return on(new AboutWindow({QStringLiteral("/home/user/.config/kestrola/settings.json"),
                                       QStringLiteral("/home/user/.local/share/kestrola/"
                                                      "snap-profile.json")}));
        };
        rules_->setFactories(placed);
        return *rules_;
    }

    std::unique_ptr<WindowRules> rules_;
};

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

// The scroll area of `widget` nearest to it, if any.
QScrollArea* scrollOf(QWidget* widget) {
    // Starts at the parent, so a scroll area passed in does not find itself.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            return scroll;
        }
    }
    return nullptr;
}

// The visible button of `window` lowest down outside any inner list: the one the footer puts
// last.
QPushButton* lowestButton(QWidget* window) {
    QPushButton* lowest = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        const QScrollArea* scroll = scrollOf(button);
        // A button counts if it has no scroll area around it or if the nearest one is a direct
        // child of the window. Rows of a nested list are skipped, as their positions depend on
        // that list's own scrolling.
        if (button->isVisibleTo(window) && (!scroll || scroll->parentWidget() == window) &&
            (!lowest ||
             button->mapTo(window, QPoint()).y() > lowest->mapTo(window, QPoint()).y())) {
            lowest = button;
        }
    }
    return lowest;
}

// Checks that `window` is inside its screen's available area, its frame too, with room left for
// a title bar, and that `button` can be scrolled to and then lies inside the window. A `roomy`
// screen has space for the whole window: it shows no scroll bar.
void expectInside(QWidget* window, QPushButton* button, bool roomy) {
    // A fatal check here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(window);
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(available.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on " << available.width() << "x" << available.height();
    // Checked apart from the frame geometry above, so the allowance has to fit even if the
    // platform reports a smaller frame.
    const QSize framed = window->size().grownBy(frameAllowance);
    EXPECT_LE(framed.width(), available.width());
    EXPECT_LE(framed.height(), available.height());
    ASSERT_TRUE(button);
    if (QScrollArea* scroll = scrollOf(button); scroll && scroll->parentWidget() == window) {
        scroll->ensureWidgetVisible(button);
    }
    // Direct children only: an inner list may show its own scroll bar even on a roomy screen.
    if (auto* scroll = window->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        scroll && roomy) {
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "a scroll bar with room to spare";
    }
    // Mapped after the scrolling above, which moves the button within the window.
    const QRect shown(button->mapTo(window, QPoint()), button->size());
    EXPECT_TRUE(window->rect().contains(shown)) << button->text().toStdString() << " out of view";
}

TEST_F(ScreenFitWindowsTest, EveryWindowFitsTheScreenAtOneAndTwoTimes) {
    struct Scale {
        const char* name;
        bool shrinks; // whether the screen is too small for the guide as it is made
    };
    const Scale scales[] = {{"single", false}, {"double", true}};
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.name);
        QScreen* screen = screenNamed(QString::fromLatin1(scale.name));
        ASSERT_TRUE(screen);
        // Confirms the screen set-up took effect: 1280x800 at a ratio of 1, 640x400 at 2.
        // Otherwise the sizes below would prove nothing.
        ASSERT_EQ(screen->geometry().size(), QSize(1280, 800) / screen->devicePixelRatio());

        WindowRules& windows = rules(screen);
        windows.showGuide();
        settle();
        auto* guide = qobject_cast<VoiceGuide*>(windows.guide());
        {
            SCOPED_TRACE("guide");
            ASSERT_TRUE(guide);
            expectInside(guide, guide->doneButton(), !scale.shrinks);
            expectInside(guide, lowestButton(guide), !scale.shrinks);
            EXPECT_EQ(guide->width(), VoiceGuide::fixedWidth) << "the width fits at both scales";
            // Compares two truths, so the guide must lose height on the small screen and must keep
            // its full height on the other.
            EXPECT_EQ(guide->height() < VoiceGuide::fixedHeight, scale.shrinks);
        }
        windows.editCommand(2, std::nullopt);
        settle();
        {
            SCOPED_TRACE("editor");
            auto* editor = qobject_cast<CommandEditor*>(windows.editor());
            ASSERT_TRUE(editor);
            expectInside(editor, editor->saveButton(), !scale.shrinks);
            expectInside(editor, lowestButton(editor), !scale.shrinks);
            EXPECT_EQ(editor->width(), CommandEditor::fixedWidth);
            editor->close();
            settle();
        }
        windows.showSetup();
        settle();
        {
            SCOPED_TRACE("set-up");
            auto* setup = qobject_cast<AccessibilitySetup*>(windows.setupWindow());
            ASSERT_TRUE(setup);
            expectInside(setup, lowestButton(setup), !scale.shrinks);
            expectInside(setup, setup->defaultButton(), !scale.shrinks);
            setup->close();
            settle();
        }
        windows.showTeaching();
        settle();
        {
            SCOPED_TRACE("teaching");
            auto* teaching = qobject_cast<SnapTeaching*>(windows.teachingWindow());
            ASSERT_TRUE(teaching);
            expectInside(teaching, lowestButton(teaching), !scale.shrinks);
            teaching->close();
            settle();
        }
        windows.showAbout();
        settle();
        {
            SCOPED_TRACE("about");
            auto* about = qobject_cast<AboutWindow*>(windows.aboutWindow());
            ASSERT_TRUE(about);
            expectInside(about, about->closeButton(), !scale.shrinks);
            about->close();
            settle();
        }
        {
            // Made here rather than by the rules, so its screen is set by hand before it is shown.
            // Only its size is checked, not its position.
            SCOPED_TRACE("recorder");
            ShortcutRecorder recorder;
            recorder.setScreen(screen);
            recorder.show();
            settle();
            const QRect frame = recorder.geometry().marginsAdded(frameAllowance);
            EXPECT_LE(frame.width(), screen->availableGeometry().width());
            EXPECT_LE(frame.height(), screen->availableGeometry().height());
            recorder.reject();
        }
        {
            SCOPED_TRACE("panel");
            const PanelOperations operations = test::inertPanelOperations();
            Controls panel(controller(), operations);
            // Hung from an icon in the screen's top-right corner, as a tray there holds it.
            const QRect screenArea = screen->geometry();
            // On the first screen right() is 1279, so the icon starts at 1249 and ends 7 px short
            // of the edge. A panel centred on it would run off the screen unless pushed left.
            panel.open(QRect(screenArea.right() - 30, screenArea.top(), 24, 24));
            settle();
            const QRect available = screen->availableGeometry();
            EXPECT_TRUE(available.contains(panel.geometry()))
                << "panel " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                << panel.height() << " on " << available.width() << "x" << available.height();
            panel.close();
        }
        // The next round replaces the rules, and with them the only way to reach this round's
        // windows, so those go first.
        closeAll();
    }
}

} // namespace
} // namespace kestrola::test
