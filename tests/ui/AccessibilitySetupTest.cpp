// The set-up window's three states, driven by the controller's access check, and the texts it
// shows for what this desktop lacks.

#include "app/ControllerTestSupport.h"

#include "support/Wait.h"
#include "ui/AccessibilitySetup.h"

#include <QLabel>
#include <QPushButton>

namespace kestrola::test {
namespace {

// The window is built on the first call of setup(), so a test can choose `accessible` and
// `problem` before it opens. The hooks read and write the fixture's own members, which lets a test
// change the diagnosis while the window is open.
class AccessibilitySetupTest : public ControllerFixture {
protected:
    // The window goes first, while the controller it was built with is still there.
    void TearDown() override {
        setup_.reset();
        ControllerFixture::TearDown();
    }

    // Creates and shows the window once; later calls return the same one, so its state carries
    // through a test.
    AccessibilitySetup& setup() {
        if (!setup_) {
            AccessibilitySetup::Hooks hooks;
            hooks.finish = [this] { ++finishes; };
            hooks.diagnose = [this] { return problem; };
            setup_ = std::make_unique<AccessibilitySetup>(controller(), hooks);
            setup_->show();
        }
        return *setup_;
    }

    // What the window shows: its visible texts and buttons, in order.
    QStringList shown() {
        // All labels come before all buttons, whatever the layout, and the buttons are put in
        // brackets. isVisibleTo() asks whether a widget would show if the window did, so the
        // result does not depend on the window being on screen.
        QStringList texts;
        for (const QLabel* label : setup().findChildren<QLabel*>()) {
            if (label->isVisibleTo(&setup())) {
                texts << label->text();
            }
        }
        for (const QPushButton* button : setup().findChildren<QPushButton*>()) {
            if (button->isVisibleTo(&setup())) {
                texts << QStringLiteral("[") + button->text() + QStringLiteral("]");
            }
        }
        return texts;
    }

    // What the diagnose hook answers. The first test relies on this default for its instructions
    // and button text.
    AccessProblem problem = AccessProblem::xtest;
    int finishes = 0;

private:
    std::unique_ptr<AccessibilitySetup> setup_;
};

const QString heading = QStringLiteral("Enable window control");
const QString purpose = QStringLiteral("Accessibility lets Kestrola control other apps. It uses "
                                       "this access to send hotkeys, maximize windows and close "
                                       "windows by voice.");
// The note for a desktop where apps can still be brought forward; two cases further down expect
// other words.
const QString skipNote =
    QStringLiteral("You can skip this step and still bring running apps to the front.");

TEST_F(AccessibilitySetupTest, GuidesUntilAccessArrivesAndNoticesItWhileOpen) {
    // Set and refreshed before setup() builds the window, so that it opens without access.
    accessible = false;
    controller().refreshAccessibility();
    AccessibilitySetup& window = setup();
    using State = AccessibilitySetup::State;

    EXPECT_EQ(window.state(), State::notRequested);
    EXPECT_EQ(shown(),
              (QStringList{heading, purpose, AccessibilitySetup::instructions(AccessProblem::xtest),
                           skipNote, "[Skip for now]", "[Request Accessibility]"}));
    EXPECT_EQ(window.defaultButton(), window.requestButton());

    // Return presses the default button: the first press asks (here: looks again).
    QTest::keyClick(&window, Qt::Key_Return);
    // Access is still missing, so the press leads to requested, and the button now names the step
    // that the xtest problem calls for.
    EXPECT_EQ(window.state(), State::requested);
    EXPECT_EQ(window.requestButton()->text(), QStringLiteral("Check Again After Enabling XTEST"));
    EXPECT_EQ(window.defaultButton(), window.requestButton());
    // A later press keeps it requested and still looks.
    window.requestButton()->click();
    EXPECT_EQ(window.state(), State::requested);

    // The desktop starts offering it while the window is open: the watch sees it.
    ASSERT_TRUE(window.watching());
    // From here the test neither refreshes the controller nor presses a button, so only the
    // window's own watch can bring the new state.
    accessible = true;
    EXPECT_TRUE(waitFor([&] { return window.state() == State::granted; }, 3000));
    EXPECT_TRUE(controller().hasAccessibility());
    // Once granted, the instructions, the skip note and both earlier buttons are gone, and
    // Continue takes over as the default button.
    EXPECT_EQ(shown(), (QStringList{heading, purpose, "Accessibility enabled", "[Continue]"}));
    EXPECT_EQ(window.defaultButton(), window.continueButton());

    // And back, when it goes away again.
    accessible = false;
    // Access lost after a request leads back to requested, not to notRequested.
    EXPECT_TRUE(waitFor([&] { return window.state() == State::requested; }, 3000));

    window.hide();
    EXPECT_FALSE(window.watching()) << "the watch ends when the window leaves the screen";
}

TEST_F(AccessibilitySetupTest, OpensGrantedAndBothButtonsFinish) {
    accessible = true;
    AccessibilitySetup& window = setup();
    EXPECT_EQ(window.state(), AccessibilitySetup::State::granted);
    // Return reaches Continue here, the default button of the granted state.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(finishes, 1);

    // The same window loses access again, which brings it to the state where Skip is offered.
    // `finishes` is a running total, so the second button makes it 2.
    accessible = false;
    controller().refreshAccessibility();
    window.skipButton()->click();
    EXPECT_EQ(finishes, 2);
}

TEST_F(AccessibilitySetupTest, NamesWhatThisDesktopLacks) {
    accessible = false;
    controller().refreshAccessibility();
    const QString noWindowManager = QStringLiteral(
        "You can skip this step, but apps cannot be brought to the front until a window manager "
        "runs.");
    const QString noWindowList = QStringLiteral(
        "You can skip this step, but apps cannot be brought to the front on this desktop.");
    // One row for each problem: the button's text, a word of the instructions and the note about
    // skipping.
    struct Case {
        AccessProblem problem;
        const char* button;
        const char* names; // a word the instructions must hold
        QString skip;
    };
    // Three rows share the plain "Check Again" and are told apart by their instructions and notes.
    // An unknown problem gets instructions that mention XTEST, and only the two problems with
    // windows change the skip note.
    const Case cases[] = {
        {AccessProblem::x11Session, "Check Again After Logging In to X11", "X11 (Xorg) session",
         skipNote},
        {AccessProblem::xtest, "Check Again After Enabling XTEST", "XTEST", skipNote},
        {AccessProblem::windowManager, "Check Again After Starting a Window Manager", "EWMH",
         noWindowManager},
        {AccessProblem::unknown, "Check Again", "XTEST", skipNote},
        {AccessProblem::waylandKeyboard, "Check Again", "no virtual keyboard", skipNote},
        {AccessProblem::waylandWindows, "Check Again", "no foreign-toplevel list", noWindowList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Must come before request(), since the window learns of the problem through the diagnose
        // hook. The one window serves all rows, so each request has to replace the texts of the
        // row before.
        problem = c.problem;
        setup().request();
        EXPECT_EQ(setup().requestButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(setup().instructionsText()->text(), AccessibilitySetup::instructions(c.problem));
        // The comparison above takes both sides from instructions() and would pass with any text,
        // so a word of it is checked as well.
        EXPECT_TRUE(setup().instructionsText()->text().contains(QString::fromUtf8(c.names)));
        EXPECT_FALSE(
            setup().instructionsText()->text().contains(QStringLiteral("System Settings")));
        EXPECT_EQ(setup().skipNote()->text(), c.skip);
        EXPECT_TRUE(setup().skipNote()->isVisibleTo(&setup()));
    }
}

} // namespace
} // namespace kestrola::test
