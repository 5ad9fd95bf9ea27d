// Gesture dispatch: the guards, the four flows with their outcome texts, and assigning an
// application through the chooser.

#include "ControllerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kestrola::test {
namespace {

using namespace std::chrono_literals;

// Defined ahead of calculator, which copies it: objects at namespace scope in one file are
// initialised in the order they are written.
const QUrl calculatorUrl = QUrl(QStringLiteral("file:///usr/share/applications/calc.desktop"));
// The third field is the maximise setting. Tests that need it on copy this constant and set
// maximize themselves, so the flow without accessibility can use it as it stands.
const Assignment calculator{calculatorUrl, QStringLiteral("calc.desktop"), false,
                            QStringLiteral("Calculator")};

// The helpers reach the controller through controller(), which builds it on first use. Whatever is
// read only while it is built, such as commandShell, has to be set before the first of them is
// called.
class DispatchTest : public ControllerFixture {
protected:
    // Gesture `n` runs `action`.
    void bind(int n, SnapAction action) { controller().assign(action, n); }

    // Gives gesture `n` a preset hotkey and selects the hotkey action. setBindings() takes the
    // whole map, so the current one is copied and changed to keep the other gestures' bindings.
    // The entry itself is replaced whole, so a chord recorded for `n` earlier is dropped.
    void bindHotkey(int n, Hotkey hotkey) {
        std::map<int, KeyBinding> bindings = controller().bindings();
        bindings.insert_or_assign(n, KeyBinding{hotkey, std::nullopt});
        controller().setBindings(bindings);
        bind(n, SnapAction::hotkey);
    }

    // A command entry selected for gesture `n`; a chord makes it a shortcut.
    QUuid addCommand(int n, const QString& name, const QString& script,
                     std::optional<Hotkey::Chord> chord = std::nullopt) {
        // The library is set as a whole too, so the entry goes into a copy of the current one. A
        // fresh id per call lets two commands share a name without one overwriting the other.
        CommandLibrary library = controller().commands();
        const QUuid id = QUuid::createUuid();
        library.entries[id] = {name, script, std::nullopt, chord};
        library.selected[n] = id;
        controller().setCommands(library);
        bind(n, SnapAction::command);
        return id;
    }

    // Calculator is installed and running, and comes to the front when asked.
    void calculatorRunning() {
        workspace.installed[calculator.bundleID] = calculatorUrl;
        workspace.running[calculator.bundleID] = {{700, calculatorUrl}};
        // The bare subscript is there for its side effect: it makes an entry with default settings
        // for process 700, the one listed as running above. A test that wants a slow activation
        // changes that entry afterwards.
        workspace.processes[700];
    }

    // Waits up to 5 s for the status to equal the whole text, gesture prefix included. Text that
    // already stands there satisfies it too, so a test waiting twice for the same outcome has to
    // see another status in between.
    bool settledTo(const QString& status) {
        return waitFor([&] { return controller().status() == status; }, 5000);
    }
};

TEST_F(DispatchTest, LabelsNameEveryGesture) {
    // One to three snaps have words of their own, and from four on the number is used. The 11
    // covers a label with two digits.
    const std::pair<int, const char*> cases[] = {{1, "Single snap"},
                                                 {2, "Double snap"},
                                                 {3, "Triple snap"},
                                                 {4, "4 snaps"},
                                                 {11, "11 snaps"}};
    for (const auto& [n, label] : cases) {
        EXPECT_EQ(Controller::gestureLabel(n), QString::fromUtf8(label));
    }
    // Four snaps have no action: only the label changes.
    Controller& c = controller();
    c.run(4);
    EXPECT_EQ(c.lastDetection(), QStringLiteral("4 snaps"));
    EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));
    EXPECT_FALSE(c.overlay());
}

TEST_F(DispatchTest, GuardsComeInOrder) {
    Controller& c = controller();
    // Gesture 1 gets an action that would send a key and an application to send it to, so a
    // refusal below comes from the guard and not from a lack of something to do.
    bindHotkey(1, Hotkey::space);
    front(editorPid);

    // Voice mode first: any gesture ends it, even while busy (a chooser left open holds busy).
    const TaskHandle voice;
    // The controller gets a copy of the handle. The check on the local `voice` below works because
    // copies share one cancelled state.
    c.setVoiceTask(voice);
    c.chooseApp(3);
    ASSERT_TRUE(c.busy());
    c.run(1);
    EXPECT_TRUE(voice.isCancelled());
    EXPECT_FALSE(c.voiceTask().has_value());
    // Ending voice mode is all this gesture does: it neither reports the open chooser nor sends
    // its hotkey.
    EXPECT_EQ(c.status(), QStringLiteral("Voice commands stopped"));
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Single snap"));

    // Then the editor: silent.
    host.editor = true;
    // The chooser still holds busy here, yet the status stays as the voice step left it: with the
    // editor open not even the busy message is written. The detection label is updated all the
    // same.
    c.run(2);
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Double snap"));
    EXPECT_EQ(c.status(), QStringLiteral("Voice commands stopped"));
    host.editor = false;

    // Then busy.
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Single snap · Action in progress"));
    ASSERT_EQ(host.choosers.size(), 1u);
    // Cancelling the chooser releases busy. Without this the next gesture would be refused as well
    // and the set-up guard never reached.
    host.choosers.back().answer(std::nullopt);
    EXPECT_FALSE(c.busy());

    // Then a visible set-up window; one that is not on screen does not count.
    c.run(1);
    EXPECT_TRUE(settledTo(QStringLiteral("Single snap · Sent hotkey")));
    // The hotkey that did go out leaves deliveries behind, so the last check compares with this
    // count instead of expecting an empty list.
    const std::size_t sent = keyboard.deliveries.size();
    EXPECT_GT(sent, 0u);
    host.setup = true;
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Single snap · Finish or skip setup first"));
    // What must not happen is after a wait: no key goes out once a hotkey's delay has passed.
    QTest::qWait(static_cast<int>(Controller::hotkeyDelay.count()) + 100);
    EXPECT_EQ(keyboard.deliveries.size(), sent);
}

// Follows one hotkey from refusal to delivery: nothing bound, no accessibility, then the pause
// with the panel closed and the target noted, and at last the keys.
TEST_F(DispatchTest, HotkeyFlow) {
    Controller& c = controller();
    bindHotkey(1, Hotkey::space);
    bindHotkey(2, Hotkey::none);

    // No binding to send: silent.
    c.run(2);
    EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));

    // Changing the fixture's flag alters only what the accessibility service answers;
    // refreshAccessibility() brings the controller's published flag in line with it.
    accessible = false;
    c.refreshAccessibility();
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Enable Accessibility for Kestrola."));
    EXPECT_FALSE(c.busy());

    accessible = true;
    c.refreshAccessibility();
    front(editorPid);
    // Opened by hand so that its closing can be seen. run() closes it before the pause starts, so
    // the panel is gone by the time keys are sent.
    panel->shown = true;
    c.run(1);
    EXPECT_TRUE(c.busy());
    EXPECT_FALSE(panel->shown);
    EXPECT_EQ(c.target(), editorPid);
    // A second gesture during the pause is refused.
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Single snap · Action in progress"));
    // No event loop has run since the first gesture, so its pause cannot have ended yet. The check
    // therefore does not depend on how fast the machine is.
    EXPECT_TRUE(keyboard.deliveries.empty());
    EXPECT_TRUE(settledTo(QStringLiteral("Single snap · Sent hotkey")));
    EXPECT_FALSE(c.busy());
    // Checked before the loop, which would pass without testing anything if the list were empty.
    EXPECT_FALSE(keyboard.deliveries.empty());
    for (const auto& delivery : keyboard.deliveries) {
        EXPECT_FALSE(delivery.pid); // sent where hardware events enter
    }
}

TEST_F(DispatchTest, HotkeyGoesBackToTheTargetWhenThePanelIsInFront) {
    Controller& c = controller();
    bindHotkey(1, Hotkey::space);
    front(editorPid);
    c.rememberTarget();
    // The program's own process id stands for its panel having the focus. The cast is needed
    // because Qt returns a 64-bit integer.
    const auto self = static_cast<platform::ProcessId>(QCoreApplication::applicationPid());
    front(self);
    c.run(1);
    // The activation is asked for within run() itself, before the pause, which gives the editor
    // that time to come forward before the keys are sent.
    ASSERT_EQ(workspace.activations.size(), 1u);
    EXPECT_EQ(workspace.activations[0], editorPid);
    EXPECT_TRUE(settledTo(QStringLiteral("Single snap · Sent hotkey")));
}

// The target is fixed when the gesture runs and compared again when the pause is over. Here it is
// 501 at first and 502 is in front at the end, so the keys are withheld instead of reaching the
// wrong application.
TEST_F(DispatchTest, HotkeyRefusedWhenTheActiveAppChanged) {
    Controller& c = controller();
    bindHotkey(1, Hotkey::space);
    front(editorPid);
    c.run(1);
    front(browserPid); // the user switched during the pause
    EXPECT_TRUE(settledTo(QStringLiteral("Active app changed.")));
    EXPECT_FALSE(c.busy());
    EXPECT_TRUE(keyboard.deliveries.empty());
}

TEST_F(DispatchTest, HotkeySendingFailsWithTheKeyboardsMessage) {
    Controller& c = controller();
    bindHotkey(1, Hotkey::space);
    // A missing keyboard is noticed only at sending, after the pause, so the outcome has to be
    // waited for. Busy must be released on this path too, or later gestures would be refused.
    keyboard.available = false;
    front(editorPid);
    c.run(1);
    EXPECT_TRUE(settledTo(QStringLiteral("Single snap · Keyboard unavailable.")));
    EXPECT_FALSE(c.busy());
}

TEST_F(DispatchTest, FlowsAskWhetherAccessibilityIsGrantedWhenTheyRun) {
    // The published flag is refreshed only when the panel opens or the program comes forward; a
    // window manager that starts or ends meanwhile counts at once.
    accessible = false;
    // Built while accessibility is off, so the published flag starts out false. The service reads
    // `accessible` anew at each call, which lets the test make the two disagree.
    Controller& c = controller();
    ASSERT_FALSE(c.hasAccessibility());
    bindHotkey(1, Hotkey::space);
    // The application flow asks for accessibility only when it has to maximise, so this copy has
    // the setting on. With the plain constant gesture 2 would not be refused below.
    Assignment maximized = calculator;
    maximized.maximize = true;
    c.setAssignments({{2, maximized}});
    bind(2, SnapAction::app);
    addCommand(3, QStringLiteral("Escape"), QString(),
               Hotkey::Chord{keycode::escape, 0, QStringLiteral("Escape")});
    front(editorPid);

    // Granted without a refresh: the published flag still says no, and the hotkey has to go
    // through regardless.
    accessible = true;
    c.run(1);
    EXPECT_TRUE(settledTo(QStringLiteral("Single snap · Sent hotkey")));

    c.refreshAccessibility();
    ASSERT_TRUE(c.hasAccessibility());
    // Now the other way round: the published flag says yes and the service says no. The hotkey,
    // application and shortcut flows must each refuse, the application flow with its own longer
    // text.
    accessible = false;
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Enable Accessibility for Kestrola."));
    c.run(2);
    EXPECT_EQ(
        c.status(),
        QStringLiteral("Double snap · Enable Accessibility in the Kestrola menu for this action."));
    c.run(3);
    EXPECT_EQ(c.status(), QStringLiteral("Enable Accessibility for Kestrola."));
    EXPECT_FALSE(c.busy());
}

TEST_F(DispatchTest, ApplicationFlow) {
    Controller& c = controller();
    bind(2, SnapAction::app);
    // The action is set but no application is assigned to the gesture, which is reported at once
    // and without a gesture prefix.
    c.run(2);
    EXPECT_EQ(c.status(), QStringLiteral("Choose an app first."));

    // Maximising needs accessibility; bringing forward alone does not.
    Assignment maximized = calculator;
    maximized.maximize = true;
    c.setAssignments({{2, maximized}});
    accessible = false;
    c.refreshAccessibility();
    c.run(2);
    EXPECT_EQ(
        c.status(),
        QStringLiteral("Double snap · Enable Accessibility in the Kestrola menu for this action."));
    EXPECT_FALSE(c.busy());

    // Accessibility is still off from the step above, so success here shows that bringing an
    // application forward does without it.
    c.setAssignments({{2, calculator}});
    calculatorRunning();
    workspace.processes[700].activationDelay = 2; // comes forward at the second poll
    panel->shown = true;
    c.run(2);
    EXPECT_FALSE(panel->shown);
    // The delayed activation keeps the flow waiting, which makes the busy state visible before the
    // outcome arrives.
    EXPECT_TRUE(c.busy());
    EXPECT_TRUE(settledTo(QStringLiteral("Double snap · Calculator is in front")));
    EXPECT_FALSE(c.busy());
    EXPECT_EQ(workspace.frontmostProcess(), 700);
}

TEST_F(DispatchTest, ApplicationFlowShowsWhyPresentingFailed) {
    Controller& c = controller();
    bind(3, SnapAction::app);
    c.setAssignments({{3, calculator}}); // not installed, not running
    c.run(3);
    ASSERT_TRUE(waitFor([&] { return !c.busy(); }));
    // The reason's wording is left open, so three checks close in on it: the gesture prefix, not
    // the success ending, and something after the prefix. The prefix has 14 characters, so a
    // status of just 14 would fail the last one.
    EXPECT_TRUE(c.status().startsWith(QStringLiteral("Triple snap · ")));
    EXPECT_FALSE(c.status().endsWith(QStringLiteral(" is in front")));
    EXPECT_GT(c.status().size(), QStringLiteral("Triple snap · ").size());
}

TEST_F(DispatchTest, ShellCommandRunsOnceAtATime) {
    Controller& c = controller();
    // The sleep keeps the shell alive long enough for the second gesture to find the command's id
    // among the running ones.
    const QUuid id = addCommand(1, QStringLiteral("Nap"), QStringLiteral("sleep 0.4"));
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Single snap · Running Nap"));
    EXPECT_TRUE(c.runningCommands().contains(id));
    EXPECT_FALSE(c.busy()); // other gestures may act meanwhile

    // The refusal goes by the command's id, not by busy, and its text names the command instead of
    // the gesture.
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Nap is already running."));

    EXPECT_TRUE(settledTo(QStringLiteral("Nap finished")));
    EXPECT_FALSE(c.runningCommands().contains(id));

    // The id has left the running set, so the command may start again. Seeing the running text
    // here also keeps the wait below from being met by the first run's outcome.
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Single snap · Running Nap"));
    EXPECT_TRUE(settledTo(QStringLiteral("Nap finished")));
}

TEST_F(DispatchTest, ShellCommandOutcomes) {
    Controller& c = controller();
    // A status other than zero is reported with its number, while a command that ends well is
    // reported as finished.
    addCommand(2, QStringLiteral("Check"), QStringLiteral("exit 3"));
    c.run(2);
    EXPECT_TRUE(settledTo(QStringLiteral("Check exited with status 3")));
    EXPECT_TRUE(c.runningCommands().isEmpty());

    // No command selected, or one that was removed.
    CommandLibrary library = c.commands();
    // `library` is a copy, so each change takes effect only once it is set again. First gesture 2
    // has no selection, then it has an id that no entry carries; both get the same text.
    library.selected.erase(2);
    c.setCommands(library);
    c.run(2);
    EXPECT_EQ(c.status(), QStringLiteral("Choose a command first."));
    library.selected[2] = QUuid::createUuid();
    c.setCommands(library);
    c.run(2);
    EXPECT_EQ(c.status(), QStringLiteral("Choose a command first."));
}

TEST_F(DispatchTest, ShellCommandRunsWithTheGivenShell) {
    // Has to come before controller(): services() copies the shell's path when the controller is
    // built, unlike `accessible` and `tray`, which are read at each call.
    commandShell = QStringLiteral("/nonexistent/kestrola-shell");
    Controller& c = controller();
    addCommand(2, QStringLiteral("Check"), QStringLiteral("exit 0"));
    c.run(2);
    EXPECT_TRUE(
        settledTo(QStringLiteral("The shell /nonexistent/kestrola-shell is not installed.")));
    // A command that could not start must not stay in the running set, or the next gesture would
    // be told that it is already running.
    EXPECT_TRUE(c.runningCommands().isEmpty());
}

TEST_F(DispatchTest, ShortcutCommandGoesToTheTarget) {
    Controller& c = controller();
    // A plain Escape goes straight to the target process, so the deliveries show where it went.
    const Hotkey::Chord escape{keycode::escape, 0, QStringLiteral("Escape")};
    // The script is empty and the chord set, and the chord is what makes this entry a shortcut.
    // Its middle field, 0, means no modifier keys.
    addCommand(3, QStringLiteral("Escape"), QString(), escape);

    // Nothing but this program in front: no target.
    c.run(3);
    EXPECT_EQ(c.status(), QStringLiteral("Select the target app first."));

    accessible = false;
    c.refreshAccessibility();
    front(editorPid);
    c.run(3);
    EXPECT_EQ(c.status(), QStringLiteral("Enable Accessibility for Kestrola."));

    accessible = true;
    c.refreshAccessibility();
    panel->shown = true;
    // A shortcut has no pause and holds no busy, so the first delivery is there as soon as run()
    // returns; only the outcome text is waited for.
    c.run(3);
    EXPECT_FALSE(panel->shown);
    EXPECT_FALSE(c.busy());                    // other gestures may act while it is sent
    EXPECT_FALSE(keyboard.deliveries.empty()); // at once: no pause before a shortcut
    EXPECT_TRUE(settledTo(QStringLiteral("Triple snap · Sent Escape")));
    EXPECT_FALSE(c.busy());
    ASSERT_FALSE(keyboard.deliveries.empty());
    for (const auto& delivery : keyboard.deliveries) {
        // Each delivery names process 501, whereas the preset hotkey in HotkeyFlow goes out with
        // no process id.
        EXPECT_EQ(delivery.pid, editorPid);
    }

    // The panel of this program in front: the remembered target is not in front any more.
    front(static_cast<platform::ProcessId>(QCoreApplication::applicationPid()));
    // The shortcut is refused here; it does not bring the target back to the front as the hotkey
    // flow does.
    c.run(3);
    EXPECT_EQ(c.status(), QStringLiteral("Select the target app first."));
}

TEST_F(DispatchTest, ADisabledActionDoesNothingAndVoiceWithoutAModelSaysSo) {
    Controller& c = controller();
    // Listening is turned on first to have something to lose: the disabled gesture must leave its
    // status text alone, and the refused voice command must leave the microphone on.
    QCoro::waitFor(c.toggleListening());
    bind(1, SnapAction::voice);
    bind(2, SnapAction::disabled);
    c.run(2);
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
    EXPECT_FALSE(c.busy());
    // The fixture installs no speech engine.
    c.run(1);
    EXPECT_EQ(c.status(), QStringLiteral("Voice Command needs an installed English speech model."));
    EXPECT_FALSE(c.voiceTask().has_value());
    EXPECT_TRUE(c.listening());
}

// --- choosing an application ------------------------------------------------------------------

class ChooseAppTest : public DispatchTest {
protected:
    // Lays out one usable application, this program's own entry and a file that is no application.
    // The files stay empty because the reader in services() goes by the name alone. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const char* file :
             {"calc.desktop", "io.github.kestrola.Kestrola.desktop", "notes.txt"}) {
            QFile f(folder.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    // Hides the base version without overriding it, as that one is not virtual. controller()
    // therefore still builds from the plain services; only make() uses the folder and the reader
    // given here.
    Controller::Services services() {
        Controller::Services s = ControllerFixture::services();
        s.applicationFolders = {folder.path()};
        // Stands in for reading a desktop entry: calc.desktop becomes Calculator, any other
        // .desktop file Kestrola, and a name such as notes.txt gives nothing. Maximise is false in
        // what it returns, so a true value later must come from the earlier assignment.
        s.readApplication = [](const QUrl& url) -> std::optional<Assignment> {
            const QString file = url.fileName();
            if (!file.endsWith(QStringLiteral(".desktop"))) {
                return std::nullopt;
            }
            return Assignment{url, file, false,
                              file == QStringLiteral("calc.desktop") ? QStringLiteral("Calculator")
                                                                     : QStringLiteral("Kestrola")};
        };
        return s;
    }

    // Tests of this class must work on the controller returned here. The inherited helpers such as
    // bind() and settledTo() go to controller(), which would build a second one on the same fakes
    // and point `panel` at that one's panel.
    Controller& make() {
        chooser = std::make_unique<Controller>(services());
        auto p = std::make_unique<FakePanel>();
        panel = p.get();
        chooser->setPanel(std::move(p));
        chooser->setWindows(&host);
        return *chooser;
    }

    // Picks `file` in the one open chooser, or cancels it when `file` is empty; answered from
    // the event loop, as the dialog does.
    void answer(const QString& file) {
        ASSERT_EQ(host.choosers.size(), 1u);
        // The callback is copied out first because clearing the list destroys the entry that holds
        // it. The list is emptied so that the next chooser is again the only one.
        auto chosen = host.choosers.back().answer;
        host.choosers.clear();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [chosen, url = file.isEmpty()
                               ? std::optional<QUrl>()
                               : QUrl::fromLocalFile(folder.filePath(file))] { chosen(url); },
            Qt::QueuedConnection);
        // Runs the queued answer and the work it queues in turn, so callers can check the results
        // straight away.
        settle();
    }

    // The controller goes first, while the fakes and the folder its services refer to still exist.
    void TearDown() override {
        chooser.reset();
        DispatchTest::TearDown();
    }

    QTemporaryDir folder;
    std::unique_ptr<Controller> chooser;
};

TEST_F(ChooseAppTest, AssigningKeepsTheMaximiseSetting) {
    Controller& c = make();
    // Another application with maximise on is assigned beforehand. After the choice the address
    // and id must be the new ones and only the setting carried over.
    Assignment previous = calculator;
    previous.url = QUrl(QStringLiteral("file:///old/other.desktop"));
    previous.bundleID = QStringLiteral("other.desktop");
    previous.maximize = true;
    c.setAssignments({{2, previous}});
    store.clearWrites();

    panel->shown = true;
    c.chooseApp(2);
    EXPECT_TRUE(c.busy());
    EXPECT_FALSE(panel->shown);
    ASSERT_EQ(host.choosers.size(), 1u);
    // The title counts snaps in its own words, "2 snaps" here and "one snap" for gesture 1, not
    // with the labels used in the status line.
    EXPECT_EQ(host.choosers[0].title, QStringLiteral("Choose an app for 2 snaps"));
    EXPECT_EQ(host.choosers[0].folders, QStringList{folder.path()});
    c.chooseApp(2); // a second chooser is refused while one is open
    EXPECT_EQ(host.choosers.size(), 1u);
    answer(QStringLiteral("calc.desktop"));

    EXPECT_FALSE(c.busy());
    ASSERT_EQ(c.assignments().count(2), 1u);
    const Assignment& chosen = c.assignments().at(2);
    EXPECT_EQ(chosen.bundleID, QStringLiteral("calc.desktop"));
    EXPECT_EQ(chosen.url, QUrl::fromLocalFile(folder.filePath(QStringLiteral("calc.desktop"))));
    EXPECT_TRUE(chosen.maximize);
    // Choosing an application also switches the gesture to the application action, which was not
    // bound here, and both the action and the assignments are written to the store.
    EXPECT_EQ(c.actions().at(2), SnapAction::app);
    EXPECT_EQ(store.string(QStringLiteral("snapAction.2")), QStringLiteral("app"));
    EXPECT_EQ(store.data(QStringLiteral("snapApps")), Assignment::encode(c.assignments()));
    EXPECT_EQ(c.status(), QStringLiteral("Assigned Calculator"));
    EXPECT_FALSE(c.overlay()); // the status line only
    EXPECT_TRUE(panel->shown); // the panel comes back
}

// This program's own entry reads as a valid application and is refused nevertheless; the text file
// is refused because the reader returns nothing for it; an empty name cancels.
TEST_F(ChooseAppTest, UnusableChoicesAndCancellingChangeNoSettings) {
    struct Case {
        const char* file;
        const char* status;
    };
    const Case cases[] = {
        {"io.github.kestrola.Kestrola.desktop", "Choose another application."},
        {"notes.txt", "Choose another application."},
        {"", "Cancelled"}, // no text
    };
    Controller& c = make();
    c.chooseApp(1);
    ASSERT_TRUE(c.busy());
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].title, QStringLiteral("Choose an app for one snap"));
    c.chooseApp(1); // refused while busy
    EXPECT_EQ(host.choosers.size(), 1u);
    answer(QString());
    EXPECT_FALSE(c.busy());

    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        store.clearWrites();
        panel->shown = false;
        // Set beforehand so that the cancelled case can show that no text is written: the status
        // must still read as it does here. In the other two cases the refusal replaces it.
        c.setStatus(QStringLiteral("Cancelled"));
        c.chooseApp(1);
        answer(QString::fromLatin1(k.file));
        EXPECT_EQ(c.status(), QString::fromUtf8(k.status));
        EXPECT_TRUE(store.writes().isEmpty());
        EXPECT_TRUE(c.assignments().empty());
        EXPECT_FALSE(c.busy());
        // The panel was marked closed before the choice, so it is opened afterwards whether or not
        // it was open to begin with.
        EXPECT_TRUE(panel->shown);
        EXPECT_TRUE(host.choosers.empty());
    }
}

// --- selectShortcut ---------------------------------------------------------------------------

class SelectShortcutTest : public DispatchTest {
protected:
    // The recorder answers `answer` and notes what the controller looked like meanwhile.
    void recorder(std::optional<Hotkey::Chord> answer) {
        // The state is noted from inside the recording because it is gone afterwards: by the time
        // selectShortcut() is done, busy is released and the panel is open again.
        host.recorded = std::move(answer);
        host.duringRecording = [this] {
            busyWhileRecording = controller().busy();
            panelShownWhileRecording = panel->shown;
        };
    }
    // Throws std::out_of_range when the gesture has no binding, which fails the test instead of
    // comparing with a default one.
    KeyBinding bindingOf(int gesture) { return controller().bindings().at(gesture); }

    // Both start at the opposite of what the test expects, so a recording that never takes place
    // fails the checks.
    bool busyWhileRecording = false;
    bool panelShownWhileRecording = true;
};

// The two chords differ in key, modifiers and label, so a test can tell a kept chord from a newly
// recorded one.
const Hotkey::Chord earlier{40, keyflag::ctrl, QStringLiteral("⌘ K")};
const Hotkey::Chord recorded{45, keyflag::ctrl | keyflag::shift, QStringLiteral("⇧⌘ N")};

// A recorder is ready but must not be asked. Only the hotkey changes from custom to space; the
// earlier chord stays stored beside it.
TEST_F(SelectShortcutTest, APresetKeepsTheRecordedChord) {
    Controller& c = controller();
    c.setBindings({{2, KeyBinding{Hotkey::custom, earlier}}});
    recorder(recorded);
    QCoro::waitFor(c.selectShortcut(Hotkey::space, 2));
    EXPECT_EQ(host.recordings, 0);
    EXPECT_EQ(bindingOf(2), (KeyBinding{Hotkey::space, earlier}));
    // Written through to the store.
    EXPECT_EQ(KeyBinding::load(store).at(2), (KeyBinding{Hotkey::space, earlier}));
}

// The gesture already has a chord from before, and choosing custom still opens the recorder; the
// new chord then takes the old one's place.
TEST_F(SelectShortcutTest, CustomRecordsAnewWithThePanelClosedAndGesturesRefused) {
    Controller& c = controller();
    c.setBindings({{1, KeyBinding{Hotkey::space, earlier}}});
    panel->shown = true;
    recorder(recorded);
    QCoro::waitFor(c.selectShortcut(Hotkey::custom, 1));
    EXPECT_EQ(host.recordings, 1);
    EXPECT_TRUE(busyWhileRecording);
    EXPECT_FALSE(panelShownWhileRecording);
    EXPECT_FALSE(c.busy());
    EXPECT_TRUE(panel->shown) << "the panel comes back";
    EXPECT_EQ(bindingOf(1), (KeyBinding{Hotkey::custom, recorded}));
    EXPECT_EQ(KeyBinding::load(store).at(1), (KeyBinding{Hotkey::custom, recorded}));
}

TEST_F(SelectShortcutTest, ACancelledRecordingChangesNothingAndReopensThePanel) {
    Controller& c = controller();
    c.setBindings({{3, KeyBinding{Hotkey::option, earlier}}});
    store.clearWrites();
    // An empty answer means the user cancelled. The binding keeps both its preset and its earlier
    // chord, and nothing is written under the bindings' key.
    recorder(std::nullopt);
    QCoro::waitFor(c.selectShortcut(Hotkey::custom, 3));
    EXPECT_EQ(bindingOf(3), (KeyBinding{Hotkey::option, earlier}));
    EXPECT_FALSE(store.writes().contains(KeyBinding::storeKey));
    // The panel was not open before in this test; it is opened after the recording all the same.
    EXPECT_TRUE(panel->shown);
    EXPECT_FALSE(c.busy());
}

TEST_F(SelectShortcutTest, DoesNothingWhileBusy) {
    Controller& c = controller();
    c.setBindings({{1, KeyBinding{Hotkey::space, std::nullopt}}});
    // A recording in progress holds busy: neither a second recording nor a preset goes through.
    recorder(recorded);
    host.holdRecording = true;
    // The task runs up to the held recording before it is returned, which is why busy can be
    // checked on the next line. It is kept so that its end can be awaited below.
    auto first = c.selectShortcut(Hotkey::custom, 2);
    ASSERT_TRUE(c.busy());
    // Both calls have to finish while the first recording is still held. If either queued up
    // behind it, waitFor() would not return, as the recording is released only further down.
    QCoro::waitFor(c.selectShortcut(Hotkey::custom, 1));
    QCoro::waitFor(c.selectShortcut(Hotkey::fn, 1));
    EXPECT_EQ(host.recordings, 1);
    EXPECT_EQ(bindingOf(1), (KeyBinding{Hotkey::space, std::nullopt}));
    host.finishRecording();
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(c.busy());
    // The refused calls leave the first one intact: once released, it still stores its chord for
    // gesture 2.
    EXPECT_EQ(bindingOf(2), (KeyBinding{Hotkey::custom, recorded}));
}

} // namespace
} // namespace kestrola::test
