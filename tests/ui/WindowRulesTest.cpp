// One window per kind, reused and forgotten on close; the editor keeps the panel away.
// The windows here are placeholders: the rules do not depend on what they show.

#include "app/ControllerTestSupport.h"

#include "ui/WindowRules.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

namespace kestrola::test {
namespace {

// Checks when the window rules make a window, reuse it, forget it and return to the panel. The
// factories hand out bare widgets and note each call in made, so a count tells a reused window
// from a new one, and a title can only come from the rules. The rules are built on first use
// around the fixture's controller. Tests then act through the rules, through a window's close box
// or through the controller, and read the result from the window accessors and the fake panel.
class WindowRulesTest : public ControllerFixture {
protected:
    // What the factories were asked for: a count for each kind, and the gesture and identifier of
    // the latest editor.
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
        if (rules_) {
            // Windows a test left open are deleted here. The rules must still exist to name them,
            // and a kind that is not open gives null, which delete ignores.
            for (QWidget* w : {rules_->setupWindow(), rules_->guide(), rules_->editor()}) {
                delete w;
            }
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
    QWidget* guide = rules().guide();
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("Voice Commands"));
    rules().showGuide();
    // Still 1 after two calls: the second one brought back the window of the first.
    EXPECT_EQ(made.guides, 1);
    EXPECT_EQ(rules().guide(), guide);
    EXPECT_TRUE(guide->isVisible());

    // The guide is still open here; each kind is tracked on its own, so set-up gets its own
    // window.
    rules().showSetup();
    rules().showSetup();
    EXPECT_EQ(made.setups, 1);
    ASSERT_TRUE(rules().setupWindow());
    EXPECT_EQ(rules().setupWindow()->windowTitle(), QStringLiteral("Set up Kestrola"));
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
        // Set anew on each pass because the opener before it has closed the panel. The windows of
        // earlier passes stay open meanwhile.
        panel->shown = true;
        open(rules());
        EXPECT_FALSE(panel->shown);
    }
    (void)c;
}

TEST_F(WindowRulesTest, AClosedWindowIsForgottenAndMadeAnew) {
    Controller& c = controller();
    rules().showGuide();
    // A QPointer turns null when its widget is deleted, so it can be watched after the rules have
    // let go of the window.
    QPointer<QWidget> first = rules().guide();
    ASSERT_TRUE(first);
    first->close(); // its close box
    // Forgotten as soon as close() returns, while the deletion itself comes later through the
    // event loop, which is why the next check waits.
    EXPECT_FALSE(rules().guide());
    EXPECT_TRUE(waitFor([&] { return first.isNull(); })) << "a closed window is deleted";
    rules().showGuide();
    EXPECT_EQ(made.guides, 2);
    EXPECT_TRUE(rules().guide());
}

TEST_F(WindowRulesTest, TheEditorBlocksThePanelAndKeepsWhatItEdits) {
    Controller& c = controller();
    const QUuid id = QUuid::createUuid();
    rules().editCommand(2, id);
    QWidget* editor = rules().editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Command"));
    // Gesture and identifier reach the factory as given. The identifier is also what makes the
    // title "Edit" and not "New".
    EXPECT_EQ(made.gesture, 2);
    EXPECT_EQ(made.id, id);

    // Another command while one is edited: the open editor is fronted, nothing else.
    rules().editCommand(3, QUuid::createUuid());
    // Had the second request reached the factory, the count would be 2 and made.id the other
    // identifier.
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
    // The second argument says whether the command exists already. For a new one the gesture
    // decides: with one it is a "New Command", without one a "New Voice Command".
    EXPECT_EQ(WindowRules::editorTitle(1, true), QStringLiteral("Edit Command"));
    EXPECT_EQ(WindowRules::editorTitle(1, false), QStringLiteral("New Command"));
    EXPECT_EQ(WindowRules::editorTitle(std::nullopt, false), QStringLiteral("New Voice Command"));

    rules().editCommand(std::nullopt, std::nullopt);
    ASSERT_TRUE(rules().editor());
    EXPECT_EQ(rules().editor()->windowTitle(), QStringLiteral("New Voice Command"));
    // No identifier was passed in, so the rules made one before they called the factory.
    EXPECT_FALSE(made.id.isNull()) << "a new command gets an identifier of its own";
}

TEST_F(WindowRulesTest, TheEditorsButtonsGoBackToTheGuideOrThePanel) {
    Controller& c = controller();
    rules().showGuide();
    rules().editCommand(1, std::nullopt);
    // What the editor's own buttons lead to. With the guide open it closes the editor and leaves
    // the guide in front, and the panel stays away.
    rules().editorFinished();
    EXPECT_FALSE(rules().editor());
    EXPECT_TRUE(rules().guide()->isVisible());
    EXPECT_FALSE(panel->shown);

    // With the guide gone the same call has nowhere else to return to, so the panel opens.
    rules().guide()->close();
    rules().editCommand(1, std::nullopt);
    rules().editorFinished();
    EXPECT_TRUE(panel->shown);
}

TEST_F(WindowRulesTest, SetUpEndsInThePanelOnlyThroughItsButtons) {
    Controller& c = controller();
    rules().showSetup();
    // Closing by the close box only forgets the window. finishSetup() below also opens the panel.
    rules().setupWindow()->close(); // close box
    EXPECT_FALSE(rules().setupWindow());
    EXPECT_FALSE(panel->shown);

    rules().showSetup();
    rules().finishSetup(); // "Continue" or "Skip for now"
    EXPECT_FALSE(rules().setupWindow());
    EXPECT_TRUE(panel->shown);
}

TEST_F(WindowRulesTest, LaunchingWithoutAccessibilityShowsSetUp) {
    accessible = false;
    Controller& c = controller();
    // Called only to build the rules. Without them nothing would answer the controller when it
    // asks for set-up at launch, and the count would stay 0.
    rules();
    c.applicationDidFinishLaunching();
    EXPECT_EQ(made.setups, 1);
    EXPECT_FALSE(panel->shown);

    // Granted meanwhile: the flag follows when the program is asked to refresh.
    accessible = true;
    // The set-up window is open already, so this only brings it back, but the controller reads the
    // permission again on the way.
    rules().showSetup();
    EXPECT_TRUE(c.hasAccessibility());
}

// The chooser the controller's "Browse…" flow opens: desktop entries from the folders it is
// given, "Assign" on its button, not modal, and one answer: the file, or nothing when cancelled.
TEST_F(WindowRulesTest, TheApplicationChooserAnswersOnceWithTheChosenEntry) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString entry = folder.filePath(QStringLiteral("calc.desktop"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The rules do not return the chooser, so it is looked for among the application's top-level
    // windows until one is visible. The result is null when the wait runs out.
    auto openDialog = [] {
        QFileDialog* found = nullptr;
        waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    found = d;
                }
            }
            return found != nullptr;
        });
        return found;
    };
    std::vector<std::optional<QUrl>> answers;
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // Answers pile up over both passes, so each pass waits for one more than it started with.
        const std::size_t before = answers.size();
        rules().chooseApplication(QStringLiteral("Choose an app for 2 snaps"), {folder.path()},
                                  [&](std::optional<QUrl> url) { answers.push_back(url); });
        QPointer<QFileDialog> dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose an app for 2 snaps"));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Assign"));
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->sidebarUrls(), QList<QUrl>{QUrl::fromLocalFile(folder.path())});
        EXPECT_EQ(dialog->directoryUrl(), QUrl::fromLocalFile(folder.path()));
        if (accept) {
            dialog->selectFile(entry);
            // accept() is protected in QFileDialog, but as a slot it can be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(waitFor([&] { return answers.size() > before; }));
        // The next pass searches for a visible chooser, so this one has to be gone before it
        // starts.
        EXPECT_TRUE(waitFor([&] { return dialog.isNull(); })) << "a closed chooser is deleted";
    }
    // Gives a second answer from either chooser time to arrive, so that the exact count of 2 means
    // one answer each.
    settle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], QUrl::fromLocalFile(entry));
    EXPECT_EQ(answers[1], std::nullopt);
}

} // namespace
} // namespace kestrola::test
