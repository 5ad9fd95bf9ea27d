// The real windows behind the window rules: each opens under its title, and its own buttons
// close it and return to the guide or the panel.

#include "app/ControllerTestSupport.h"

#include "ui/AccessibilitySetup.h"
#include "ui/CommandEditor.h"
#include "ui/PanelOperations.h"
#include "ui/ScriptField.h"
#include "ui/VoiceGuide.h"
#include "ui/WindowRules.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestrola::test {
namespace {

// Drives the real set-up, guide and editor windows through the window rules and checks what is
// left once their own buttons are clicked. Each test opens a window by way of rules(), casts it to
// its concrete type to reach its fields and buttons, clicks one, and lets settle() run before it
// checks that the window is gone. Where the user lands is read from the guide's visibility and
// from the fake panel's shown flag. The rules are made on first use and share the fixture's
// controller, so they have to go before it does.
class StandardWindowsTest : public ControllerFixture {
protected:
    WindowRules& rules() {
        if (!rules_) {
            // Made in two steps because the real factories take the rules object itself: it starts
            // with empty factories and gets the real ones once it exists.
            rules_ = std::make_unique<WindowRules>(controller(), WindowRules::Factories{});
            rules_->setFactories(standardWindows(controller(), *rules_,
                                                 [] { return AccessProblem::windowManager; }));
        }
        return *rules_;
    }

    void TearDown() override {
        if (rules_) {
            // The three pointers are read before the first delete, while the rules are still there
            // to ask. A window that is not open gives null, which delete ignores.
            for (QWidget* w : {rules_->setupWindow(), rules_->guide(), rules_->editor()}) {
                delete w;
            }
        }
        // Work still queued after the deletes runs here, while the rules and the controller are
        // both alive.
        settle();
        rules_.reset();
        ControllerFixture::TearDown();
    }

private:
    std::unique_ptr<WindowRules> rules_;
};

TEST_F(StandardWindowsTest, AnEditorFromAGestureSavesAndOpensThePanel) {
    rules().editCommand(2, std::nullopt);
    auto* editor = qobject_cast<CommandEditor*>(rules().editor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Command"));
    EXPECT_EQ(editor->width(), CommandEditor::fixedWidth);
    QTest::keyClicks(editor->nameField(), QStringLiteral("Say hi"));
    editor->scriptField()->setText(QStringLiteral("echo hi"));
    // Read before the click, because saving closes the editor. The same identifier must then be
    // selected for gesture 2, the one passed to editCommand.
    const QUuid id = editor->id();
    editor->saveButton()->click();
    settle();
    EXPECT_FALSE(rules().editor());
    EXPECT_EQ(controller().commands().selected.at(2), id);
    EXPECT_TRUE(panel->shown) << "no guide open: back to the panel";
}

TEST_F(StandardWindowsTest, EditingFromTheGuideReturnsToTheGuide) {
    CommandLibrary library = controller().commands();
    const QUuid id = QUuid::createUuid();
    library.entries[id] = {QStringLiteral("Hi"), QStringLiteral("echo hi"),
                           QStringLiteral("Say hello"), std::nullopt};
    controller().setCommands(library);

    rules().showGuide();
    auto* guide = qobject_cast<VoiceGuide*>(rules().guide());
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("Voice Commands"));
    EXPECT_EQ(guide->size(), QSize(VoiceGuide::fixedWidth, VoiceGuide::fixedHeight));
    QPushButton* edit = guide->editButton(id);
    ASSERT_TRUE(edit);
    edit->click();
    auto* editor = qobject_cast<CommandEditor*>(rules().editor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Command"));
    EXPECT_EQ(editor->phraseField()->text(), QStringLiteral("Say hello"));
    editor->cancelButton()->click();
    settle();
    EXPECT_FALSE(rules().editor());
    // The same pointer as before: the guide stayed open behind the editor and was not made anew.
    EXPECT_EQ(rules().guide(), guide);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_FALSE(panel->shown);

    guide->newButton()->click();
    editor = qobject_cast<CommandEditor*>(rules().editor());
    ASSERT_TRUE(editor);
    // The guide passes no gesture, so the title differs from the "New Command" of an editor opened
    // for gesture 2.
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Voice Command"));
    EXPECT_EQ(editor->phraseHeading()->text(), QStringLiteral("Voice phrase"));
}

TEST_F(StandardWindowsTest, TheSetUpWindowSkipsToThePanel) {
    accessible = false;
    rules().showSetup();
    auto* setup = qobject_cast<AccessibilitySetup*>(rules().setupWindow());
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->windowTitle(), QStringLiteral("Set up Kestrola"));
    EXPECT_EQ(setup->width(), AccessibilitySetup::fixedWidth);
    // The factory in rules() reports windowManager as the problem, so the text has to be the one
    // for that case.
    EXPECT_EQ(setup->instructionsText()->text(),
              AccessibilitySetup::instructions(AccessProblem::windowManager));
    setup->skipButton()->click();
    settle();
    EXPECT_FALSE(rules().setupWindow());
    EXPECT_TRUE(panel->shown);
}

} // namespace
} // namespace kestrola::test
