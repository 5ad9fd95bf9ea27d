// The command editor: what it lets the user save and why not, what Save and Delete write to the
// library, and the keys that cancel and do not save.

#include "app/ControllerTestSupport.h"

#include "platform/KeyCodes.h"
#include "ui/CommandEditor.h"
#include "ui/ScriptField.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <deque>

namespace kestrola::test {
namespace {

// ctrlK is the chord stored with the mute command and ctrlJ the one the tests record, so an old
// chord cannot pass for a new one.
const Hotkey::Chord ctrlK{keycode::k, keyflag::ctrl, QStringLiteral("⌘K")};
const Hotkey::Chord ctrlJ{keycode::j, keyflag::ctrl, QStringLiteral("⌘J")};

// Gives each test a library with one command of each kind, and an editor whose shortcut recorder
// answers from a queue instead of the keyboard.
class CommandEditorTest : public ControllerFixture {
protected:
    void SetUp() override {
        // The note names the shell the controller runs commands with.
        commandShell = QStringLiteral("/usr/bin/bash");
        // A library of the user's own, without the built-in batches.
        CommandLibrary library;
        // Marks the library as up to date with the presets, so that it counts as needing none.
        library.presetVersion = CommandLibrary::currentPresetVersion;
        // A shell command with no chord; mute below is the opposite, a chord with an empty script.
        library.entries[downloads] = {QStringLiteral("Open Downloads"),
                                      QStringLiteral("xdg-open ~/Downloads"),
                                      QStringLiteral("Show my downloads"), std::nullopt};
        library.entries[mute] = {QStringLiteral("Mute"), QString(), QStringLiteral("Quiet please"),
                                 ctrlK};
        // Gestures 1 and 3 share one command, so deleting it has two choices to clear. Gesture 2
        // stays free for the tests that save a new one.
        library.selected[1] = mute;
        library.selected[3] = mute;
        controller().setCommands(library);
        // The installed apps are part of the voice grammar: "open firefox" is taken because
        // Firefox is here, while "Open Netscape" stays free.
        controller().setApps(
            {installedApp(QStringLiteral("Firefox")), installedApp(QStringLiteral("Calculator"))});
    }

    void TearDown() override {
        // The editor goes before the fixture's own teardown, while its controller still exists.
        editor_.reset();
        ControllerFixture::TearDown();
    }

    // Opens the editor on a stored command, or on a new one when the library has no entry for
    // `id`. No gesture means the command is edited as a voice command only. Each call destroys the
    // editor of the call before, so a reference from an earlier call must not be used again.
    CommandEditor& open(std::optional<int> gesture, QUuid id) {
        CommandEditor::Hooks hooks;
        hooks.finished = [this] { ++finished; };
        hooks.record = [this]() -> QCoro::Task<std::optional<Hotkey::Chord>> {
            // An empty queue gives the same answer as a queued nullopt: the recording was
            // cancelled.
            std::optional<Hotkey::Chord> next;
            if (!recordings.empty()) {
                next = recordings.front();
                recordings.pop_front();
            }
            co_return next;
        };
        editor_ = std::make_unique<CommandEditor>(controller(), gesture, id, hooks);
        editor_->show();
        return *editor_;
    }

    // Replaces the field's text by key presses, as a user would, so the form hears of it as an
    // edit. An empty `text` leaves the field cleared.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    const QUuid downloads = QUuid::createUuid();
    const QUuid mute = QUuid::createUuid();
    // In no library entry, so an editor opened with it makes a new command.
    const QUuid fresh = QUuid::createUuid();
    // Counts the calls of the finished hook, whether the editor closes by saving, deleting or
    // cancelling.
    int finished = 0;
    std::deque<std::optional<Hotkey::Chord>> recordings;

private:
    std::unique_ptr<CommandEditor> editor_;
};

// Every rule of the form, each as the user would fill it in.
TEST_F(CommandEditorTest, SavesOnlyACompleteUniqueFormAndSaysWhyNot) {
    // `shortcut` picks the kind, and `chord` is recorded only when it has a value. An empty
    // `message` means that the message is hidden, even where saving is refused.
    struct Case {
        const char* what;
        std::optional<int> gesture;
        QString phrase;
        QString name;
        bool shortcut;
        std::optional<Hotkey::Chord> chord;
        QString script;
        bool canSave;
        QString message;
    };
    // Also what a script of spaces alone gets: it counts as filled in, yet cannot be saved. A form
    // that is merely incomplete gets no message.
    const QString notUnique = QStringLiteral("Use a unique name and voice phrase.");
    const QString builtIn = QStringLiteral("That phrase is a built-in voice command.");
    // Phrases are compared without regard to case or punctuation, so "show MY downloads!" clashes
    // with "Show my downloads". A gesture's command needs a name or a phrase, while a new voice
    // command needs the phrase. Only the chosen kind counts: "echo kept" does not make up for a
    // missing chord, and a recorded chord needs no script. The built-in message appears even while
    // the script is still empty.
    const Case cases[] = {
        {"complete shell command", 2, "Say hi", "Hi", false, {}, "echo hi", true, ""},
        {"empty name and phrase", 2, "", "", false, {}, "echo hi", false, ""},
        {"blank name takes the phrase", 2, "  Say hi ", "   ", false, {}, "echo hi", true, ""},
        {"phrase already used",
         2,
         "show MY downloads!",
         "Other",
         false,
         {},
         "ls",
         false,
         notUnique},
        {"name already used, other case",
         2,
         "",
         "open downloads",
         false,
         {},
         "ls",
         false,
         notUnique},
        {"phrase of the grammar: cancel", 2, "Cancel", "Stop", false, {}, "ls", false, builtIn},
        {"phrase of the grammar: open an installed app",
         2,
         "open firefox",
         "Fox",
         false,
         {},
         "ls",
         false,
         builtIn},
        {"built-in phrase on an incomplete form",
         2,
         "Never mind",
         "",
         false,
         {},
         "",
         false,
         builtIn},
        {"open an app nobody has", 2, "Open Netscape", "Old", false, {}, "ls", true, ""},
        {"shortcut missing", 2, "", "Copy", true, {}, "echo kept", false, ""},
        {"shortcut recorded", 2, "", "Copy", true, ctrlJ, "", true, ""},
        {"empty script", 2, "", "Nothing", false, {}, "", false, ""},
        {"blank script is filled but refused", 2, "", "Blank", false, {}, "   ", false, notUnique},
        {"new voice command without a phrase",
         std::nullopt,
         "",
         "Hi",
         false,
         {},
         "echo hi",
         false,
         ""},
        {"new voice command with a phrase",
         std::nullopt,
         "Say hi",
         "",
         false,
         {},
         "echo hi",
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No row saves, so the library stays the same and `fresh` is a new command in each of
        // them.
        CommandEditor& editor = open(c.gesture, fresh);
        type(editor.phraseField(), c.phrase);
        type(editor.nameField(), c.name);
        if (c.shortcut) {
            editor.shortcutChoice()->click();
        }
        // Set directly, which also works in the shortcut kind, where the script field is hidden.
        editor.scriptField()->editor()->setPlainText(c.script);
        if (c.chord) {
            // Queued before recordShortcut(), which takes its answer from the record hook;
            // waitFor() runs the event loop until the recording is done.
            recordings.push_back(c.chord);
            QCoro::waitFor(editor.recordShortcut());
        }
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.canSave);
        EXPECT_EQ(editor.message()->isVisibleTo(&editor), !c.message.isEmpty());
        EXPECT_EQ(editor.message()->text(), c.message);
    }
}

TEST_F(CommandEditorTest, SavingFromAGestureStoresTheCommandAsTypedAndSelectsIt) {
    CommandEditor& editor = open(2, fresh);
    EXPECT_EQ(editor.phraseHeading()->text(), QStringLiteral("Voice phrase (optional)"));
    // A command that is not stored yet has nothing to delete.
    EXPECT_FALSE(editor.deleteButton()->isVisibleTo(&editor));
    EXPECT_EQ(editor.nameField()->placeholderText(), QStringLiteral("e.g. Open Downloads"));
    EXPECT_EQ(editor.scriptField()->editor()->placeholderText(),
              QStringLiteral("xdg-open \"$HOME/Downloads\""));
    QTest::keyClicks(editor.phraseField(), QStringLiteral("  Show my files "));
    // The phrase, trimmed, stands in for the name as long as the name is empty. The entry checked
    // below is saved under it.
    EXPECT_EQ(editor.nameField()->placeholderText(), QStringLiteral("Show my files"));
    // Typed into the field: quotes, a tab, a no-break space and surrounding spaces stay.
    const QString script = QStringLiteral(" open \"$HOME/Files\"\t&& echo 'done'\u00A0x ");
    editor.scriptField()->editor()->setFocus();
    QTest::keyClicks(editor.scriptField()->editor(), script);
    // Qt's toPlainText() turns a no-break space into an ordinary one, so a field that read its
    // text that way would fail here.
    EXPECT_EQ(editor.scriptField()->text(), script);
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    editor.saveButton()->click();

    EXPECT_EQ(finished, 1);
    const CommandLibrary& library = controller().commands();
    // Asserted, since at() below would throw on a missing entry.
    ASSERT_EQ(library.entries.count(fresh), 1u);
    const CommandLibrary::Entry& entry = library.entries.at(fresh);
    EXPECT_EQ(entry.name, QStringLiteral("Show my files"));
    // The phrase loses its surrounding spaces, whereas the script below keeps its own.
    EXPECT_EQ(entry.phrase, std::optional<QString>(QStringLiteral("Show my files")));
    EXPECT_EQ(entry.script, script);
    EXPECT_FALSE(entry.chord);
    // Saving from gesture 2 also makes the command that gesture's choice.
    EXPECT_EQ(library.selected.at(2), fresh);
    // Written through to the store.
    EXPECT_EQ(CommandLibrary::load(store).entries.at(fresh), entry);
}

TEST_F(CommandEditorTest, APhraseOfOnlySpacesIsNoPhrase) {
    CommandEditor& editor = open(1, fresh);
    QTest::keyClicks(editor.phraseField(), QStringLiteral("   "));
    QTest::keyClicks(editor.nameField(), QStringLiteral("Lock"));
    editor.scriptField()->setText(QStringLiteral("loginctl lock-session"));
    // Spaces alone count as neither a duplicate nor a built-in phrase, so nothing is reported.
    EXPECT_TRUE(editor.message()->text().isEmpty());
    editor.save();
    ASSERT_TRUE(controller().commands().entries.count(fresh));
    // Stored as no value at all, not as an empty string.
    EXPECT_FALSE(controller().commands().entries.at(fresh).phrase);
}

TEST_F(CommandEditorTest, TheKindDecidesWhetherScriptOrChordIsStored) {
    // Opens a stored shell command, so the editor starts with its script and no chord.
    CommandEditor& editor = open(2, downloads);
    EXPECT_EQ(editor.scriptField()->text(), QStringLiteral("xdg-open ~/Downloads"));
    editor.shortcutChoice()->click();
    EXPECT_FALSE(editor.scriptField()->isVisibleTo(&editor));
    EXPECT_EQ(editor.recordButton()->text(), QStringLiteral("Record shortcut…"));
    EXPECT_EQ(editor.note()->text(),
              QStringLiteral("Sends this shortcut to the active app. Anyone nearby can trigger "
                             "it."));
    // The script is still in the form but does not count for the shortcut kind.
    EXPECT_FALSE(editor.saveButton()->isEnabled()) << "no chord yet";
    // One answer for each of the two recordings that follow: a chord, then a cancelled attempt.
    recordings = {ctrlJ, std::nullopt};
    QCoro::waitFor(editor.recordShortcut());
    // A cancelled recording keeps the chord recorded before.
    QCoro::waitFor(editor.recordShortcut());
    EXPECT_EQ(editor.recordButton()->text(), ctrlJ.displayLabel());
    // Back and forth: the typed script is still there, the chord too.
    editor.terminalChoice()->click();
    EXPECT_EQ(editor.scriptField()->text(), QStringLiteral("xdg-open ~/Downloads"));
    EXPECT_EQ(
        editor.note()->text(),
        QStringLiteral("Runs with /usr/bin/bash from your home folder. Anyone nearby can trigger "
                       "it. Commands are saved locally in plain text."));
    // The form now holds both a script and a chord. Saving in this kind stores the chord and
    // empties the stored script.
    editor.shortcutChoice()->click();
    editor.save();
    const CommandLibrary::Entry& entry = controller().commands().entries.at(downloads);
    EXPECT_EQ(entry.chord, std::optional<Hotkey::Chord>(ctrlJ));
    EXPECT_TRUE(entry.script.isEmpty());
}

TEST_F(CommandEditorTest, AChordIsStoredOnlyWhileTheShortcutKindIsChosen) {
    CommandEditor& editor = open(std::nullopt, mute);
    // Optional although no gesture is given, since this command is already stored; the table above
    // shows that a new voice command cannot be saved without a phrase.
    EXPECT_EQ(editor.phraseHeading()->text(), QStringLiteral("Voice phrase (optional)"));
    EXPECT_EQ(editor.phraseField()->text(), QStringLiteral("Quiet please"));
    // The stored chord is what opens the editor in the shortcut kind.
    EXPECT_TRUE(editor.shortcutChoice()->isChecked());
    editor.terminalChoice()->click();
    editor.scriptField()->setText(QStringLiteral("pactl set-sink-mute @DEFAULT_SINK@ 1"));
    editor.save();
    const CommandLibrary::Entry& entry = controller().commands().entries.at(mute);
    // The chord the command had before is dropped from the library, not kept beside the script.
    EXPECT_FALSE(entry.chord);
    EXPECT_EQ(entry.script, QStringLiteral("pactl set-sink-mute @DEFAULT_SINK@ 1"));
}

TEST_F(CommandEditorTest, DeletingAsksFirstAndClearsEveryGesturesChoice) {
    CommandEditor& editor = open(1, mute);
    ASSERT_TRUE(editor.deleteButton()->isVisibleTo(&editor));
    // A copy, not a reference, so it still holds the old state after the deletion.
    const CommandLibrary before = controller().commands();

    // Cancel comes first, so the same editor has to stay open and usable for the second round.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Delete" : "Cancel");
        editor.deleteButton()->click();
        // Asked for again in each round, because each click on Delete brings up a question of its
        // own.
        QMessageBox* box = editor.deleteConfirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), QStringLiteral("Delete this command from all gestures?"));
        QAbstractButton* answer = nullptr;
        // Finding the button by its text checks the wording too: with another label no answer is
        // found and the test stops.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == (confirm ? QStringLiteral("Delete") : QStringLiteral("Cancel"))) {
                answer = button;
            }
        }
        ASSERT_TRUE(answer);
        answer->click();
        settle();
        if (!confirm) {
            EXPECT_EQ(controller().commands(), before);
            EXPECT_EQ(finished, 0);
        }
    }
    const CommandLibrary& after = controller().commands();
    EXPECT_FALSE(after.entries.count(mute));
    EXPECT_FALSE(after.selected.count(1));
    EXPECT_FALSE(after.selected.count(3));
    // Only the deleted command's entry goes; the other one stays.
    EXPECT_TRUE(after.entries.count(downloads));
    // 1 and not 2, as the cancelled question did not close the editor.
    EXPECT_EQ(finished, 1);
}

TEST_F(CommandEditorTest, EscapeCancelsAndReturnDoesNotSave) {
    CommandEditor& editor = open(2, fresh);
    QTest::keyClicks(editor.nameField(), QStringLiteral("Hi"));
    editor.scriptField()->setText(QStringLiteral("echo hi"));
    // Makes sure the form could be saved, so that Return below is not without effect merely
    // because Save is disabled.
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    const CommandLibrary before = controller().commands();
    // Save itself is among them: even with the key sent to that button, Return must not press it.
    for (QWidget* where :
         {static_cast<QWidget*>(editor.nameField()), static_cast<QWidget*>(editor.phraseField()),
          static_cast<QWidget*>(editor.saveButton())}) {
        QTest::keyClick(where, Qt::Key_Return);
    }
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(controller().commands(), before);
    // Escape from the script field too: it is the window's key, not the text's.
    QTest::keyClick(editor.scriptField()->editor(), Qt::Key_Escape);
    // The one call comes from Escape, since the count was still 0 after the three Returns.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(controller().commands(), before);
}

TEST_F(CommandEditorTest, TabIsTypedInTheScriptAndTheFieldsFollowInOrder) {
    CommandEditor& editor = open(2, fresh);
    editor.phraseField()->setFocus();
    // focusWidget() reports focus only inside the active window, so the editor has to be that
    // window before the loop starts.
    QApplication::setActiveWindow(&editor);
    // The two kinds are one stop, as a segmented control is: the arrow keys move between them.
    std::vector<QWidget*> visited;
    // Notes the focus before each Tab. The fourth Tab is sent to the script editor, which takes it
    // as text; it is the tab character checked after the loop.
    for (int i = 0; i < 4; ++i) {
        visited.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const std::vector<QWidget*> expected = {editor.phraseField(), editor.nameField(),
                                            editor.terminalChoice(),
                                            editor.scriptField()->editor()};
    EXPECT_EQ(visited, expected);
    // In the script a Tab is text; Ctrl+Tab moves on.
    EXPECT_EQ(editor.scriptField()->text(), QStringLiteral("\t"));
    // Leaves the script without adding to its text. Cancel is the next stop, not Save, as this
    // form is not complete.
    QTest::keyClick(editor.scriptField()->editor(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor.cancelButton());

    editor.terminalChoice()->setFocus();
    // The arrow moves the focus to the other kind, and Space then chooses it.
    QTest::keyClick(editor.terminalChoice(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), editor.shortcutChoice());
    QTest::keyClick(editor.shortcutChoice(), Qt::Key_Space);
    EXPECT_TRUE(editor.form().isShortcut);
    // Now the recorder follows the kinds.
    QTest::keyClick(editor.shortcutChoice(), Qt::Key_Tab);
    // The script field is hidden in this kind, so its place in the order falls to the record
    // button.
    EXPECT_EQ(QApplication::focusWidget(), editor.recordButton());
}

} // namespace
} // namespace kestrola::test
