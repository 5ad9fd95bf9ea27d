// The panel bound to a controller on fakes: what it shows, and what a user's pick asks for.

#include "app/ControllerTestSupport.h"

#include "detection/SnapProfileStore.h"
#include "support/ScopedEnvironment.h"
#include "support/UnitProfile.h"
#include "ui/Controls.h"
#include "ui/GestureRow.h"
#include "ui/PopoverPlacement.h"
#include "ui/SnapMenu.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <QCoroTimer>

namespace kestrola::test {
namespace {

// An entry with the identifier `id` and a URL for a file of that name in the applications folder.
// `maximize` is the third field and the name the last, the reverse of this function's own
// parameter order.
Assignment app(const QString& id, const QString& name, bool maximize = false) {
    return Assignment{QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + id), id,
                      maximize, name};
}

// Puts a panel on the fixture's controller and replaces the operations it is given with ones that
// note each request in `calls`. A test therefore sees what a click asked for without another
// window opening, and sees what a click stored through the controller and `store`.
class ControlsTest : public ControllerFixture {
protected:
    struct Calls {
        int setups = 0;
        int guides = 0;
        int teachings = 0;
        // The gesture and the command to edit; an empty identifier asks for a new command.
        std::vector<std::pair<std::optional<int>, std::optional<QUuid>>> edits;
        std::vector<std::pair<Hotkey, int>> shortcuts;
    };

    // The panel is made at the first call and kept for the rest of the test. What a test sets on
    // the controller before that call is what the panel starts from; what it sets afterwards
    // checks that the existing panel follows. The operations hold `this`, so the panel must not
    // outlive the fixture.
    Controls& controls() {
        if (!controls_) {
            PanelOperations operations;
            operations.showSetup = [this] { ++calls.setups; };
            operations.showGuide = [this] { ++calls.guides; };
            operations.showTeaching = [this] { ++calls.teachings; };
            operations.editCommand = [this](std::optional<int> gesture, std::optional<QUuid> id) {
                calls.edits.emplace_back(gesture, id);
            };
            operations.selectShortcut = [this](Hotkey hotkey, int gesture) {
                calls.shortcuts.emplace_back(hotkey, gesture);
            };
            operations.quit = [] {};
            controls_ = std::make_unique<Controls>(controller(), operations);
        }
        return *controls_;
    }

    // Starts listening and has the listener report `score`.
    void reportScore(double score) {
        // toggleListening() works both ways, so it is called only while the controller is not
        // listening: a second reportScore() in one test would otherwise pause it. The call is a
        // coroutine and is waited for before the listener is used.
        Controller& c = controller();
        if (!c.listening()) {
            QCoro::waitFor(c.toggleListening());
        }
        // Only the score is filled in. The second part stays empty, which is why the panel still
        // says that no snaps were detected after such reports.
        c.listener()->report({score, std::nullopt});
        settle();
    }

    void TearDown() override {
        // The panel was built on the fixture's controller, so it is destroyed before the base
        // class tears its own state down.
        controls_.reset();
        ControllerFixture::TearDown();
    }

    // Declared before the panel, and so destroyed after it: the operations write here for as long
    // as the panel exists.
    Calls calls;

private:
    std::unique_ptr<Controls> controls_;
};

TEST_F(ControlsTest, ConfidenceIsCutAndTheThresholdRounded) {
    Controls& panel = controls();
    reportScore(0.879);
    EXPECT_EQ(panel.confidenceText()->text(), QStringLiteral("Confidence  87%"));
    // The bar counts in thousandths, so 0.879 stands at 879 while the label beside it is cut to
    // 87%.
    EXPECT_EQ(panel.confidenceBar()->value(), 879);
    // 0.57 × 100 is a little below 57 in binary floating point.
    reportScore(0.57);
    EXPECT_EQ(panel.confidenceText()->text(), QStringLiteral("Confidence  56%"));
    // The same number under the other rule: a little below 57 is rounded to 57%, where the
    // confidence was cut to 56%. The slider has no stop for it, as 0.57 × 20 is 11.4, between 11
    // (0.55) and 12 (0.60). If placing the handle counted as a user's move, the threshold would
    // turn into one of those.
    controller().setThreshold(0.57);
    EXPECT_EQ(panel.thresholdText()->text(), QStringLiteral("57%"));
    // Showing an off-step threshold writes nothing back.
    EXPECT_DOUBLE_EQ(controller().threshold(), 0.57);
    EXPECT_EQ(panel.detectionText()->text(), QStringLiteral("No snaps detected yet"));
}

TEST_F(ControlsTest, TheSliderWritesTheThresholdInSteps) {
    Controls& panel = controls();
    QSlider* slider = panel.thresholdSlider();
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Threshold"));
    // The slider works in whole twentieths: its range is 1 to 19, which is 0.05 to 0.95.
    EXPECT_DOUBLE_EQ(slider->minimum() / 20.0, 0.05);
    EXPECT_DOUBLE_EQ(slider->maximum() / 20.0, 0.95);
    slider->setFocus();
    // Goes through the slider's own action handling, as an arrow key does, and not through a
    // setter on the controller. The handle moves from 7 (0.35) to 8 (0.40).
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // 0.35 stored, one step up.
    EXPECT_DOUBLE_EQ(controller().threshold(), 0.4);
    const auto stored = store.object(QStringLiteral("threshold"));
    // Stops the test here if nothing was stored, because the next line dereferences the optional.
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(std::get<double>(*stored), 0.4);
    EXPECT_EQ(panel.thresholdText()->text(), QStringLiteral("40%"));
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_DOUBLE_EQ(controller().threshold(), 0.95);
}

TEST_F(ControlsTest, TheHeaderFollowsListening) {
    Controls& panel = controls();
    QPushButton* listen = panel.listenButton();
    EXPECT_EQ(listen->text(), QStringLiteral("Start listening"));
    EXPECT_EQ(listen->icon().name(), QStringLiteral("play"));
    EXPECT_EQ(panel.statusText()->text(), QStringLiteral("Ready to listen"));

    // While the microphone is being asked for, the button is disabled. The answer comes when the
    // timer, running an hour meanwhile, is restarted at 0 ms; the request awaits the timer itself,
    // as a coroutine on its private timeout signal would bind a null argument.
    QTimer answer;
    // Single shot, so that the hour-long wait and the later restart at 0 ms give one answer and
    // not a repeated one.
    answer.setSingleShot(true);
    answer.start(std::chrono::hours(1));
    // A second controller with the fixture's services, of which only the microphone request is
    // replaced. The fixture's own controller and panel stay idle.
    Controller::Services asked = services();
    // A coroutine lambda does not copy its captures into the coroutine: after the wait it still
    // reaches them through the closure. Both the closure and `answer` must therefore live until
    // the request has finished.
    asked.requestMicrophone = [&answer]() -> QCoro::Task<bool> {
        co_await answer;
        co_return true;
    };
    Controller asking(asked);
    Controls askingPanel(asking, PanelOperations{});
    QTest::mouseClick(askingPanel.listenButton(), Qt::LeftButton);
    // The click is handled before mouseClick() returns, and the request runs up to its wait in
    // that time, so the state in between can be checked without turning the event loop.
    EXPECT_TRUE(asking.requesting());
    EXPECT_FALSE(askingPanel.listenButton()->isEnabled());
    // Due at once, but a timer fires only from the event loop, which waitFor() runs. Until then
    // the request is still pending.
    answer.start(0);
    ASSERT_TRUE(waitFor([&] { return asking.listening(); }));
    EXPECT_TRUE(askingPanel.listenButton()->isEnabled());
    EXPECT_EQ(askingPanel.listenButton()->text(), QStringLiteral("Pause listening"));
    EXPECT_EQ(askingPanel.listenButton()->icon().name(), QStringLiteral("pause"));
    EXPECT_EQ(askingPanel.statusText()->text(), QStringLiteral("Listening for snaps"));
    (void)panel;
}

TEST_F(ControlsTest, ALongStatusIsCutAtFourLinesAndKeptWholeAsItsTip) {
    Controls& panel = controls();
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("word%1 ").arg(i);
    }
    controller().setStatus(text);
    EXPECT_EQ(panel.statusText()->toolTip(), text);
    // The panel has not been shown, so its layout has not been applied yet; this gives the label
    // the height that is checked next. The fixed width of 528 shows that the long text wraps and
    // does not widen the panel.
    panel.adjustSize();
    EXPECT_LE(panel.statusText()->height(), panel.statusText()->fontMetrics().lineSpacing() * 4);
    EXPECT_EQ(panel.width(), 528);
}

TEST_F(ControlsTest, AccessibilityPromptOnlyWhileAccessIsMissing) {
    accessible = false;
    Controls& panel = controls();
    // isHidden() and not isVisible(): the panel is never shown in this test, so isVisible() would
    // be false for each of its children whatever their state.
    EXPECT_FALSE(panel.setupButton()->isHidden());
    QTest::mouseClick(panel.setupButton(), Qt::LeftButton);
    EXPECT_EQ(calls.setups, 1);
    accessible = true;
    // Changing the flag alone reaches nobody. The controller has to ask again before the panel can
    // drop the prompt.
    controller().refreshAccessibility();
    EXPECT_TRUE(panel.setupButton()->isHidden());
}

TEST_F(ControlsTest, TeachingIsOfferedUntilAProfileExists) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "a profile stored" : "no profile");
        QTemporaryDir data;
        ScopedEnvironment environment;
        // Points the default profile path into an empty temporary folder, so that a profile in the
        // user's own data folder cannot decide the result. It has to be set before the profile is
        // saved and the controller is made.
        environment.set("XDG_DATA_HOME", data.path().toUtf8());
        if (stored) {
            // save() returns something that tests true on failure, hence ASSERT_FALSE for success;
            // adoptProfile() and forgetProfile() below follow the same convention.
            ASSERT_FALSE(profileStore::save(profileStore::defaultPath(), unitProfile()));
        }
        // Made after the profile was saved, so the stored case is one the controller finds by
        // itself and not one it is told about.
        Controller c(services());
        // The operations are given by position, and the third is the one for teaching. The others
        // stay empty, as nothing here presses a control that needs them.
        Controls panel(c, {{}, {}, [this] { ++calls.teachings; }, {}, {}, {}});
        EXPECT_EQ(panel.teachButton()->isHidden(), stored);
        EXPECT_EQ(panel.teachButton()->text(), QStringLiteral("Teach Kestrola your snap"));
        if (!stored) {
            QTest::mouseClick(panel.teachButton(), Qt::LeftButton);
            // `calls` is shared by both rounds of the loop, but only the round without a profile
            // clicks, so the count is 1.
            EXPECT_EQ(calls.teachings, 1);
            // Learnt while the panel exists: the offer goes, and comes back when forgotten.
            ASSERT_FALSE(c.adoptProfile(unitProfile()));
            EXPECT_TRUE(panel.teachButton()->isHidden());
            ASSERT_FALSE(c.forgetProfile());
            EXPECT_FALSE(panel.teachButton()->isHidden());
        }
    }
}

TEST_F(ControlsTest, ARowWithoutAnActionShowsNone) {
    Controls& panel = controls();
    // Assigned after the panel was made, so the existing row has to change over to having no
    // action.
    controller().assign(SnapAction::disabled, 3);
    GestureRow* row = panel.row(3);
    EXPECT_EQ(row->actionMenu()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(row->actionMenu()->accessibleName(), QStringLiteral("3 snaps action"));
    // With no action there is nothing to set: the options area shrinks to one pixel and takes no
    // focus, so that Tab does not stop at an empty place.
    EXPECT_EQ(row->options()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(row->options()->height(), 1);
    EXPECT_EQ(GestureRow::rowLabel(1), QStringLiteral("1 snap"));
    EXPECT_EQ(GestureRow::rowLabel(2), QStringLiteral("2 snaps"));
}

TEST_F(ControlsTest, PickingAnActionAssignsIt) {
    Controls& panel = controls();
    SnapMenu* menu = panel.row(2)->actionMenu();
    EXPECT_EQ(menu->entryTitles(),
              (QStringList{QStringLiteral("Run Hotkey"), QStringLiteral("Open App"),
                           QStringLiteral("Run Command"), QStringLiteral("Voice Command"),
                           QStringLiteral("None")}));
    // Picks by position in the list above, counted from 0: 3 is "Voice Command". The choice must
    // arrive in the controller, in the button's text and in the store under the gesture's own key.
    menu->pick(3);
    EXPECT_EQ(controller().actions().at(2), SnapAction::voice);
    EXPECT_EQ(menu->currentText(), QStringLiteral("Voice Command"));
    EXPECT_EQ(store.object(SnapAction::key(2)), PreferenceValue(QStringLiteral("voice")));
    QTest::mouseClick(panel.row(2)->guideButton(), Qt::LeftButton);
    EXPECT_EQ(calls.guides, 1);
}

TEST_F(ControlsTest, TheHotkeyMenuListsThePresetsAndTheRecordedChord) {
    Controller& c = controller();
    c.assign(SnapAction::hotkey, 1);
    c.assign(SnapAction::hotkey, 2);
    // The chord brings a label in another notation, "⇧⌘ K", yet the menu is expected to say
    // "Ctrl+Shift+K". The shown text has to come from the key code and the flags, not from the
    // stored label.
    const Hotkey::Chord chord{40, keyflag::ctrl | keyflag::shift, QStringLiteral("⇧⌘ K")};
    c.setBindings(
        {{1, KeyBinding{Hotkey::custom, chord}}, {2, KeyBinding{Hotkey::space, std::nullopt}}});
    Controls& panel = controls();
    const QStringList withChord = panel.row(1)->hotkeyMenu()->entryTitles();
    // Nine presets, "None" at position 9, and a last entry at 10: the recorded chord if the row
    // has one, otherwise "Custom…". The size is asserted first because the lines below index into
    // the list.
    ASSERT_EQ(withChord.size(), 11);
    EXPECT_EQ(withChord.first(), QStringLiteral("Alt+Space"));
    EXPECT_EQ(withChord[9], QStringLiteral("None"));
    EXPECT_EQ(withChord.last(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(panel.row(1)->hotkeyMenu()->currentText(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(panel.row(2)->hotkeyMenu()->entryTitles().last(), QStringLiteral("Custom…"));
    EXPECT_EQ(panel.row(2)->hotkeyMenu()->currentText(), QStringLiteral("Alt+Space"));

    // A pick goes to the hotkey choice; the button keeps the stored one until it changes.
    panel.row(2)->hotkeyMenu()->pick(10);
    ASSERT_EQ(calls.shortcuts.size(), 1u);
    EXPECT_EQ(calls.shortcuts[0].first, Hotkey::custom);
    EXPECT_EQ(calls.shortcuts[0].second, 2);
    // The operation in this fixture only notes the request and changes no binding, so the row must
    // still show Alt+Space. A menu that displayed the pick by itself would fail here.
    EXPECT_EQ(panel.row(2)->hotkeyMenu()->currentText(), QStringLiteral("Alt+Space"));
}

TEST_F(ControlsTest, TheHotkeyMenuSpeaksThisDesktopsKeysAndOffersNoFn) {
    Controller& c = controller();
    c.assign(SnapAction::hotkey, 1);
    c.assign(SnapAction::hotkey, 2);
    c.setBindings(
        {{1, KeyBinding{Hotkey::space, std::nullopt}}, {2, KeyBinding{Hotkey::fn, std::nullopt}}});
    Controls& panel = controls();
    SnapMenu* menu = panel.row(1)->hotkeyMenu();
    EXPECT_EQ(menu->entryTitles(),
              (QStringList{"Alt+Space", "Alt+Shift+Space", "Ctrl+Alt+Shift+Space", "Double-tap Fn",
                           "Double-tap Alt", "Double-tap Right Alt", "Double-tap Right Ctrl",
                           "Double-tap Super", "Double-tap Right Super", "None", "Custom…"}));
    for (int i = 0; i < menu->count(); ++i) {
        SCOPED_TRACE(i);
        // Position 3 is "Double-tap Fn", the one entry that stays in the list but cannot be
        // chosen.
        EXPECT_EQ(menu->entryEnabled(i), i != 3);
    }
    EXPECT_EQ(menu->entryReason(3), *Hotkey(Hotkey::fn).unavailableReason());

    // Picking Fn asks for nothing; the row keeps its hotkey.
    menu->pick(3);
    EXPECT_TRUE(calls.shortcuts.empty());
    EXPECT_EQ(menu->currentText(), QStringLiteral("Alt+Space"));
    EXPECT_TRUE(menu->toolTip().isEmpty());

    // A row that stored Fn earlier still shows it, and says why it will not work.
    SnapMenu* stored = panel.row(2)->hotkeyMenu();
    EXPECT_EQ(stored->currentText(), QStringLiteral("Double-tap Fn"));
    EXPECT_EQ(stored->toolTip(), *Hotkey(Hotkey::fn).unavailableReason());
    // The unusable stored hotkey does not block the menu: Alt+Space at position 0 can still be
    // picked and is asked for.
    stored->pick(0);
    ASSERT_EQ(calls.shortcuts.size(), 1u);
    EXPECT_EQ(calls.shortcuts[0].first, Hotkey::space);
}

TEST_F(ControlsTest, TheApplicationMenuKeepsATargetThatIsNotInstalled) {
    Controller& c = controller();
    c.assign(SnapAction::app, 1);
    c.setApps({app(QStringLiteral("org.gnome.Files.desktop"), QStringLiteral("Files")),
               app(QStringLiteral("firefox-esr.desktop"), QStringLiteral("Firefox"))});
    // The target is missing from the list given to setApps(), and is set to maximise. The menu has
    // to add it after the installed applications, or the row could not show its own choice.
    c.setAssignments({{1, app(QStringLiteral("gone.desktop"), QStringLiteral("Gone"), true)}});
    Controls& panel = controls();
    SnapMenu* menu = panel.row(1)->appMenu();
    EXPECT_EQ(menu->entryTitles(),
              (QStringList{QStringLiteral("Choose app…"), QStringLiteral("Files"),
                           QStringLiteral("Firefox"), QStringLiteral("Gone"), QString(),
                           QStringLiteral("Browse…")}));
    EXPECT_EQ(menu->currentText(), QStringLiteral("Gone"));

    // Another application keeps the maximise setting.
    menu->pick(2);
    // Position 2 is Firefox, after "Choose app…" and Files. The empty title in the list above is
    // the separator, which takes up a position as well.
    const Assignment chosen = c.assignments().at(1);
    EXPECT_EQ(chosen.bundleID, QStringLiteral("firefox-esr.desktop"));
    EXPECT_TRUE(chosen.maximize);
    EXPECT_EQ(menu->currentText(), QStringLiteral("Firefox"));
    EXPECT_EQ(Assignment::load(store).at(1), chosen);
}

TEST_F(ControlsTest, TheFirstOfTwoApplicationsWithTheTargetsIdentifierIsChosen) {
    Controller& c = controller();
    c.assign(SnapAction::app, 2);
    const QString id = QStringLiteral("org.example.Twice.desktop");
    c.setApps({app(QStringLiteral("a.desktop"), QStringLiteral("A")),
               app(id, QStringLiteral("Twice (system)")), app(id, QStringLiteral("Twice (user)"))});
    c.setAssignments({{2, app(id, QStringLiteral("Twice (user)"))}});
    Controls& panel = controls();
    // Matched by identifier, not by name. The target's name is that of the second copy, at
    // position 3, but the first entry with the identifier, at position 2 after "Choose app…" and
    // "A", is the current one.
    EXPECT_EQ(panel.row(2)->appMenu()->currentIndex(), 2);
    // "Choose app…", the three applications, then the separator and "Browse…": 6 entries. As the
    // target is among the applications, no further entry is added for it.
    EXPECT_EQ(panel.row(2)->appMenu()->count(), 1 + 3 + 2);
}

TEST_F(ControlsTest, TheMaximizeButtonFlipsTheStoredFlag) {
    Controller& c = controller();
    c.assign(SnapAction::app, 1);
    Controls& panel = controls();
    QToolButton* maximize = panel.row(1)->maximizeButton();
    EXPECT_FALSE(maximize->isEnabled()) << "no target yet";
    EXPECT_EQ(maximize->icon().name(), QStringLiteral("maximize"));

    c.setAssignments(
        {{1, app(QStringLiteral("org.gnome.Files.desktop"), QStringLiteral("Files"))}});
    // A disabled button ignores clicks, so the test ends here if the button did not follow the new
    // target.
    ASSERT_TRUE(maximize->isEnabled());
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("Maximize on open"));
    EXPECT_EQ(maximize->accessibleName(), QStringLiteral("Maximize on open"));
    // The state is told in the description, while the accessible name says what the button is for.
    EXPECT_EQ(maximize->accessibleDescription(), QStringLiteral("Off"));
    QTest::mouseClick(maximize, Qt::LeftButton);
    EXPECT_TRUE(c.assignments().at(1).maximize);
    EXPECT_TRUE(Assignment::load(store).at(1).maximize);
    EXPECT_EQ(maximize->icon().name(), QStringLiteral("maximize-fill"));
    EXPECT_TRUE(maximize->isChecked());
    EXPECT_EQ(maximize->toolTip(), QStringLiteral("Maximize on open is enabled"));
    EXPECT_EQ(maximize->accessibleDescription(), QStringLiteral("On"));
}

TEST_F(ControlsTest, ADeletedCommandShowsChooseCommandWithThePencil) {
    Controller& c = controller();
    c.assign(SnapAction::command, 2);
    CommandLibrary library;
    const QUuid kept = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    // The keys are random, so the order in the menu cannot come from them. The titles are sorted
    // with their numbers read as numbers: 9 comes before 10, where a comparison by character would
    // put "Backup 10" first.
    library.entries[kept] = {QStringLiteral("Backup 10"), QStringLiteral("true"), {}, {}};
    library.entries[QUuid::createUuid()] = {
        QStringLiteral("Backup 9"), QStringLiteral("true"), {}, {}};
    // The gesture points at an identifier that has no entry. The menu then falls back to "Choose
    // command…", but the choice itself is kept: the button still shows the pencil and passes the
    // deleted identifier on to the editor.
    library.selected[2] = deleted;
    c.setCommands(library);
    Controls& panel = controls();
    GestureRow* row = panel.row(2);
    EXPECT_EQ(
        row->commandMenu()->entryTitles(),
        (QStringList{QStringLiteral("Choose command…"), QStringLiteral("Backup 9"),
                     QStringLiteral("Backup 10"), QString(), QStringLiteral("New command…")}));
    EXPECT_EQ(row->commandMenu()->currentText(), QStringLiteral("Choose command…"));
    EXPECT_EQ(row->editButton()->icon().name(), QStringLiteral("pencil"));
    EXPECT_EQ(row->editButton()->toolTip(), QStringLiteral("Edit command"));
    QTest::mouseClick(row->editButton(), Qt::LeftButton);
    ASSERT_EQ(calls.edits.size(), 1u);
    EXPECT_EQ(calls.edits[0].first, 2);
    EXPECT_EQ(calls.edits[0].second, deleted);

    // "Choose command…" and "New command…" both open the editor on a new command.
    row->commandMenu()->pick(0);
    // Position 4, because the separator takes up 3. Both picks must ask without an identifier and
    // not pass on the deleted one, which is still selected at this point.
    row->commandMenu()->pick(4);
    ASSERT_EQ(calls.edits.size(), 3u);
    EXPECT_EQ(calls.edits[1], (std::pair<std::optional<int>, std::optional<QUuid>>{2, {}}));
    EXPECT_EQ(calls.edits[2], (std::pair<std::optional<int>, std::optional<QUuid>>{2, {}}));

    // Picking a command stores it.
    row->commandMenu()->pick(2);
    EXPECT_EQ(c.commands().selected.at(2), kept);
    EXPECT_EQ(row->commandMenu()->currentText(), QStringLiteral("Backup 10"));
    EXPECT_EQ(CommandLibrary::load(store).selected.at(2), kept);
}

TEST_F(ControlsTest, WithoutAChosenCommandTheButtonMakesANewOne) {
    Controller& c = controller();
    c.assign(SnapAction::command, 1);
    CommandLibrary library = c.commands();
    // Takes away any command the library may already have chosen for this gesture; erasing a
    // missing key does nothing. The change is made on a copy and takes effect with setCommands().
    library.selected.erase(1);
    c.setCommands(library);
    Controls& panel = controls();
    QToolButton* edit = panel.row(1)->editButton();
    EXPECT_EQ(edit->icon().name(), QStringLiteral("plus"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("New command"));
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(calls.edits.size(), 1u);
    EXPECT_EQ(calls.edits[0].second, std::nullopt);
}

TEST_F(ControlsTest, EveryControlHasANameAndTabFollowsTheRows) {
    Controller& c = controller();
    c.assign(SnapAction::hotkey, 1);
    c.assign(SnapAction::app, 2);
    c.assign(SnapAction::command, 3);
    accessible = false;
    c.refreshAccessibility();
    Controls& panel = controls();
    // Opened for real, with an empty icon rectangle, as the position does not matter here. Each
    // row was given a different kind of action beforehand, so that the hotkey, application and
    // command controls all appear.
    panel.open(QRect());
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));

    for (QWidget* w : panel.findChildren<QWidget*>()) {
        if (w->isVisibleTo(&panel) && w->focusPolicy() & Qt::TabFocus) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }

    // From the listen button, Tab goes through the detection block, row by row, then to "It
    // missed my snap" (no gesture has a line yet), then to Quit.
    QStringList visited;
    QWidget* at = panel.listenButton();
    // The focus chain is a ring, so the walk needs an end of its own: it stops at Quit, or after
    // 15 stops, the number expected below, if Quit is never reached.
    for (int i = 0; i < 15 && at; ++i) {
        visited.append(at->accessibleName());
        if (at == panel.quitButton()) {
            break;
        }
        // Passes over widgets that Tab does not stop at or that are hidden in the panel. Whether a
        // control is enabled is not looked at, so a disabled one counts as a stop too.
        do {
            at = at->nextInFocusChain();
        } while (at && (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(&panel)));
    }
    EXPECT_EQ(
        visited,
        (QStringList{QStringLiteral("Start listening"), QStringLiteral("Set up Accessibility"),
                     QStringLiteral("Teach Kestrola your snap"), QStringLiteral("Threshold"),
                     QStringLiteral("Microphone"), QStringLiteral("1 snap action"),
                     QStringLiteral("1 snap hotkey"), QStringLiteral("2 snaps action"),
                     QStringLiteral("2 snaps app"), QStringLiteral("Maximize on open"),
                     QStringLiteral("3 snaps action"), QStringLiteral("3 snaps command"),
                     QStringLiteral("New command"), QStringLiteral("It missed my snap"),
                     QStringLiteral("Quit")}));
}

TEST_F(ControlsTest, OpensInsideTheScreenAndEscapeClosesIt) {
    Controls& panel = controls();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QRect inset = screen.adjusted(8, 8, -8, -8);
    // An icon close to the top right corner, where a panel 528 wide has to be pushed left to fit.
    // On a screen 800 wide at the origin the inset ends at 791, so the panel covers 264 to 791.
    const QRect icon(screen.right() - 30, screen.top(), 24, 24);
    panel.open(icon);
    ASSERT_TRUE(waitFor([&] { return panel.isShown(); }));
    EXPECT_EQ(panel.width(), 528);
    // Compares with the placement function itself, which shows that the panel uses it with its
    // present size. The checks below test the resulting position independently of that function.
    EXPECT_EQ(panel.geometry(), fitPopover(icon, panel.size(), screen, QCursor::pos()));
    // The offscreen screen is 800 × 600 device pixels: at a scale factor of 2 the panel is
    // wider than it and keeps its left edge at the inset.
    if (panel.width() <= inset.width() && panel.height() <= inset.height()) {
        EXPECT_TRUE(inset.contains(panel.geometry()));
        EXPECT_EQ(panel.geometry().right(), inset.right());
    } else {
        EXPECT_EQ(panel.x(), inset.left());
    }

    // The panel grows (the accessibility prompt appears) and is placed again for its new size.
    const int height = panel.height();
    // The panel stays open meanwhile. Without a new placement it would keep the position worked
    // out for its smaller height.
    accessible = false;
    controller().refreshAccessibility();
    EXPECT_GT(panel.height(), height);
    EXPECT_EQ(panel.geometry(), fitPopover(icon, panel.size(), screen, QCursor::pos()));

    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isShown());
    // Closed by a call, it opens again at once.
    panel.open(icon);
    EXPECT_TRUE(panel.isShown());
    panel.close();
    EXPECT_FALSE(panel.isShown());
}

TEST_F(ControlsTest, SecondaryTextFollowsTheDarkPalette) {
    const QPalette saved = QApplication::palette();
    Controls& panel = controls();
    // Kept as a copy before the palette changes, to compare with the dark colour and, at the end,
    // with the colour after the change back.
    const QColor lightStatus = panel.statusText()->palette().color(QPalette::WindowText);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    dark.setColor(QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    QApplication::setPalette(dark);
    settle();
    const QColor darkStatus = panel.statusText()->palette().color(QPalette::WindowText);
    // The prominent button carries the accent colour of the palette in use.
    EXPECT_EQ(panel.listenButton()->palette().color(QPalette::Button).rgb(),
              windowstyle::accent(dark).fill.rgb());
    // The application's palette is shared by the tests that run in this process, so it is put back
    // as soon as the dark colours have been read, before they are judged.
    QApplication::setPalette(saved);
    settle();
    EXPECT_LT(lightStatus.lightness(), 160) << "grey on a light background";
    EXPECT_GT(darkStatus.lightness(), 110) << "grey on a dark background";
    EXPECT_LT(darkStatus.lightness(), 0xf0) << "still quieter than the main text";
    // Back to exactly the first colour: the grey is worked out afresh for each palette and does
    // not build on the one before.
    EXPECT_EQ(panel.statusText()->palette().color(QPalette::WindowText), lightStatus);
}

// Draws the panel filled in, light and dark, at a device pixel ratio of 2, and keeps the images
// (panel-light.png, panel-dark.png in the test's folder) for a look by eye.
TEST_F(ControlsTest, DrawsInLightAndDarkAtDoubleResolution) {
    const QPalette saved = QApplication::palette();
    Controller& c = controller();
    c.assign(SnapAction::hotkey, 1);
    c.assign(SnapAction::app, 2);
    c.assign(SnapAction::command, 3);
    c.setApps({app(QStringLiteral("org.gnome.Files.desktop"), QStringLiteral("Files"))});
    c.setAssignments(
        {{2, app(QStringLiteral("org.gnome.Files.desktop"), QStringLiteral("Files"), true)}});
    c.setStatus(QStringLiteral("Double snap · Files is in front"));
    accessible = false;
    c.refreshAccessibility();
    reportScore(0.62);

    // Both images come from the same panel, so the second also shows that an existing panel takes
    // on a new palette. The pixmap has twice the panel's size and a ratio of 2, so the layout
    // stays the same and only the detail doubles.
    const auto draw = [&](const char* file) {
        Controls& panel = controls();
        panel.adjustSize();
        QPixmap image(panel.size() * 2);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        panel.render(&image);
        EXPECT_TRUE(image.save(QString::fromLatin1(file)));
        return image.toImage();
    };
    const QImage light = draw("panel-light.png");
    // A dark palette as a desktop theme makes one: every role derived from button and window.
    QPalette dark(QColor(0x33, 0x33, 0x33), QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1a, 0x1a, 0x1a));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    QApplication::setPalette(dark);
    settle();
    const QImage darkImage = draw("panel-dark.png");
    // Restored before the comparisons: a failing ASSERT leaves the test at once and would
    // otherwise hand the dark palette on to later tests.
    QApplication::setPalette(saved);
    settle();

    ASSERT_EQ(light.size(), darkImage.size());
    EXPECT_EQ(light.width(), 2 * 528);
    // The backgrounds are the palettes' own.
    const QPoint corner(4, 4);
    // Position (4, 4) is in device pixels, so it lies 2 pixels inside the panel. The pixmap began
    // transparent, and QColor ignores the alpha of a pixel value, so a corner left unpainted would
    // read as black and fail this check.
    EXPECT_GT(QColor(light.pixel(corner)).lightness(), 180);
    EXPECT_LT(QColor(darkImage.pixel(corner)).lightness(), 60);
}

} // namespace
} // namespace kestrola::test
