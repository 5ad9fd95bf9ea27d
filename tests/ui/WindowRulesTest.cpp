// One window per kind, reused and forgotten on close; the editor keeps the panel away.
// The windows here are placeholders: the rules do not depend on what they show.

#include "app/ControllerTestSupport.h"

#include "ui/WindowRules.h"

namespace kestrola::test {
namespace {

class WindowRulesTest : public ControllerFixture {
protected:
    struct Made {
        int setups = 0;
        int guides = 0;
        int editors = 0;
        std::optional<int> gesture;
        QUuid id;
    };

    WindowRules& rules() {
        if (!rules_) {
            WindowRules::Factories factories;
            factories.setup = [this] {
                ++made.setups;
                return new QWidget;
            };
            factories.guide = [this] {
                ++made.guides;
                return new QWidget;
            };
            factories.editor = [this](std::optional<int> gesture, QUuid id) {
                ++made.editors;
                made.gesture = gesture;
                made.id = id;
                return new QWidget;
            };
            rules_ = std::make_unique<WindowRules>(controller(), factories);
        }
        return *rules_;
    }

    void TearDown() override {
        for (QWidget* w :
             {controller().setupWindow(), controller().guide(), controller().editor()}) {
            delete w;
        }
        rules_.reset();
        ControllerFixture::TearDown();
    }

    Made made;

private:
    std::unique_ptr<WindowRules> rules_;
};

TEST_F(WindowRulesTest, EachKindOpensOnceAndIsBroughtBack) {
    Controller& c = controller();
    rules().showGuide();
    QWidget* guide = c.guide();
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("Voice Commands"));
    rules().showGuide();
    EXPECT_EQ(made.guides, 1);
    EXPECT_EQ(c.guide(), guide);
    EXPECT_TRUE(guide->isVisible());

    rules().showSetup();
    rules().showSetup();
    EXPECT_EQ(made.setups, 1);
    ASSERT_TRUE(c.setupWindow());
    EXPECT_EQ(c.setupWindow()->windowTitle(), QStringLiteral("Set up Kestrola"));
}

TEST_F(WindowRulesTest, OpeningAWindowClosesThePanel) {
    Controller& c = controller();
    using Open = std::function<void(WindowRules&)>;
    const std::pair<const char*, Open> openers[] = {
        {"set-up", [](WindowRules& r) { r.showSetup(); }},
        {"guide", [](WindowRules& r) { r.showGuide(); }},
        {"editor", [](WindowRules& r) { r.editCommand(1, std::nullopt); }},
    };
    for (const auto& [name, open] : openers) {
        SCOPED_TRACE(name);
        panel->shown = true;
        open(rules());
        EXPECT_FALSE(panel->shown);
    }
    (void)c;
}

TEST_F(WindowRulesTest, AClosedWindowIsForgottenAndMadeAnew) {
    Controller& c = controller();
    rules().showGuide();
    QPointer<QWidget> first = c.guide();
    ASSERT_TRUE(first);
    first->close(); // its close box
    EXPECT_FALSE(c.guide());
    EXPECT_TRUE(waitFor([&] { return first.isNull(); })) << "a closed window is deleted";
    rules().showGuide();
    EXPECT_EQ(made.guides, 2);
    EXPECT_TRUE(c.guide());
}

TEST_F(WindowRulesTest, TheEditorBlocksThePanelAndKeepsWhatItEdits) {
    Controller& c = controller();
    const QUuid id = QUuid::createUuid();
    rules().editCommand(2, id);
    QWidget* editor = c.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Command"));
    EXPECT_EQ(made.gesture, 2);
    EXPECT_EQ(made.id, id);

    // Another command while one is edited: the open editor is fronted, nothing else.
    rules().editCommand(3, QUuid::createUuid());
    EXPECT_EQ(made.editors, 1);
    EXPECT_EQ(made.id, id);

    // The tray icon fronts the editor instead of opening the panel.
    const int opens = panel->opens;
    c.togglePanel();
    EXPECT_EQ(panel->opens, opens);
    EXPECT_FALSE(panel->shown);
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(WindowRulesTest, TheEditorsTitleSaysWhatIsEdited) {
    EXPECT_EQ(WindowRules::editorTitle(1, true), QStringLiteral("Edit Command"));
    EXPECT_EQ(WindowRules::editorTitle(1, false), QStringLiteral("New Command"));
    EXPECT_EQ(WindowRules::editorTitle(std::nullopt, false), QStringLiteral("New Voice Command"));

    rules().editCommand(std::nullopt, std::nullopt);
    ASSERT_TRUE(controller().editor());
    EXPECT_EQ(controller().editor()->windowTitle(), QStringLiteral("New Voice Command"));
    EXPECT_FALSE(made.id.isNull()) << "a new command gets an identifier of its own";
}

TEST_F(WindowRulesTest, TheEditorsButtonsGoBackToTheGuideOrThePanel) {
    Controller& c = controller();
    rules().showGuide();
    rules().editCommand(1, std::nullopt);
    rules().editorFinished();
    EXPECT_FALSE(c.editor());
    EXPECT_TRUE(c.guide()->isVisible());
    EXPECT_FALSE(panel->shown);

    c.guide()->close();
    rules().editCommand(1, std::nullopt);
    rules().editorFinished();
    EXPECT_TRUE(panel->shown);
}

TEST_F(WindowRulesTest, SetUpEndsInThePanelOnlyThroughItsButtons) {
    Controller& c = controller();
    rules().showSetup();
    c.setupWindow()->close(); // close box
    EXPECT_FALSE(c.setupWindow());
    EXPECT_FALSE(panel->shown);

    rules().showSetup();
    rules().finishSetup(); // "Continue" or "Skip for now"
    EXPECT_FALSE(c.setupWindow());
    EXPECT_TRUE(panel->shown);
}

TEST_F(WindowRulesTest, LaunchingWithoutAccessibilityShowsSetUp) {
    accessible = false;
    Controller& c = controller();
    rules();
    c.applicationDidFinishLaunching();
    EXPECT_EQ(made.setups, 1);
    EXPECT_FALSE(panel->shown);

    // Granted meanwhile: the flag follows when the program is asked to refresh.
    accessible = true;
    rules().showSetup();
    EXPECT_TRUE(c.hasAccessibility());
}

} // namespace
} // namespace kestrola::test
