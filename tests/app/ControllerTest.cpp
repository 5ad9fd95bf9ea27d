// The controller's state, settings and listening lifecycle, driven through fakes.

#include "ControllerTestSupport.h"

#include "detection/ScriptedClassifier.h"

#include "settings/KeyBinding.h"

#include <QSignalSpy>

#include <limits>
#include <thread>

namespace kestrola::test {
namespace {

using ControllerTest = ControllerFixture;

// Calls `job` on a thread of its own, as the listener's queue and the sound server do.
void fromAnotherThread(const std::function<void()>& job) {
    std::thread(job).join();
}

TEST_F(ControllerTest, StartsIdleWithTheStoredThreshold) {
    struct Case {
        const char* name;
        std::optional<PreferenceValue> stored;
        double threshold;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 0.35},
        {"a number", PreferenceValue(0.6), 0.6},
        {"a text", PreferenceValue(QStringLiteral("0.6")), 0.35},
        {"a Boolean", PreferenceValue(true), 0.35},
        {"below the range", PreferenceValue(-5.0), 0.05},
        {"zero", PreferenceValue(0.0), 0.05},
        {"above the range", PreferenceValue(1e308), 0.95},
        {"infinite", PreferenceValue(std::numeric_limits<double>::infinity()), 0.95},
        {"not a number", PreferenceValue(std::numeric_limits<double>::quiet_NaN()), 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferencesStore local;
        local.setObject(QStringLiteral("threshold"), c.stored);
        local.clearWrites();
        Controller::Services s = services();
        s.store = &local;
        Controller fresh(s);
        EXPECT_DOUBLE_EQ(fresh.threshold(), c.threshold);
        EXPECT_FALSE(fresh.listening());
        EXPECT_FALSE(fresh.requesting());
        EXPECT_EQ(fresh.status(), QStringLiteral("Ready to listen"));
        EXPECT_EQ(fresh.lastDetection(), QStringLiteral("No snaps detected yet"));
        EXPECT_DOUBLE_EQ(fresh.score(), 0);
        EXPECT_FALSE(fresh.busy());
        // Only the command library adds its built-in commands; nothing is written back.
        for (const QString& key : local.writes()) {
            EXPECT_EQ(key, CommandLibrary::storeKey);
        }
        EXPECT_EQ(fresh.actions().size(), 3u);
        EXPECT_EQ(fresh.bindings().size(), 3u);
    }
}

TEST_F(ControllerTest, SettersWriteThrough) {
    store.setObject(QStringLiteral("threshold"), PreferenceValue(QStringLiteral("loud")));
    Controller& c = controller();
    store.clearWrites();

    QSignalSpy thresholdSpy(&c, &Controller::thresholdChanged);
    c.setThreshold(0.5);
    EXPECT_EQ(thresholdSpy.count(), 1);
    EXPECT_EQ(store.object(QStringLiteral("threshold")), std::optional(PreferenceValue(0.5)));

    const Assignment calculator{QUrl(QStringLiteral("file:///usr/share/applications/calc.desktop")),
                                QStringLiteral("calc.desktop"), true, QStringLiteral("Calculator")};
    c.setAssignments({{2, calculator}});
    EXPECT_EQ(store.data(QStringLiteral("snapApps")), Assignment::encode({{2, calculator}}));

    std::map<int, KeyBinding> bindings = c.bindings();
    bindings.insert_or_assign(1, KeyBinding{Hotkey::space, std::nullopt});
    c.setBindings(bindings);
    EXPECT_EQ(store.data(KeyBinding::storeKey), KeyBinding::encode(bindings));

    CommandLibrary library = c.commands();
    const QUuid id = QUuid::createUuid();
    library.entries[id] = {QStringLiteral("Backup"), QStringLiteral("true"), std::nullopt, {}};
    library.selected[3] = id;
    c.setCommands(library);
    EXPECT_EQ(store.data(CommandLibrary::storeKey), library.encode());

    c.assign(SnapAction::command, 3);
    EXPECT_EQ(c.actions().at(3), SnapAction::command);
    EXPECT_EQ(store.string(QStringLiteral("snapAction.3")), QStringLiteral("command"));

    // The application list is not stored; it only derives the voice catalogue.
    const QStringList before = store.writes();
    c.setApps({calculator});
    EXPECT_EQ(store.writes(), before);
    EXPECT_EQ(c.voiceGroups(), VoiceCommand::catalog({calculator}));
    EXPECT_EQ(c.apps().size(), 1u);

    // A fresh controller reads back what was written.
    Controller again(services());
    EXPECT_DOUBLE_EQ(again.threshold(), 0.5);
    EXPECT_EQ(again.assignments(), c.assignments());
    EXPECT_EQ(again.bindings(), c.bindings());
    EXPECT_EQ(again.commands(), c.commands());
    EXPECT_EQ(again.actions().at(3), SnapAction::command);
}

TEST_F(ControllerTest, ASettingThatCannotBeSavedIsReported) {
    Controller& c = controller();
    const QString problem =
        QStringLiteral("Could not save settings to /x/settings.json: disk full");

    using Change = std::function<void(Controller&)>;
    const std::vector<std::pair<const char*, Change>> changes = {
        {"threshold", [](Controller& c) { c.setThreshold(0.4); }},
        {"assignments", [](Controller& c) { c.setAssignments({}); }},
        {"bindings", [](Controller& c) { c.setBindings(c.bindings()); }},
        {"commands", [](Controller& c) { c.setCommands(c.commands()); }},
        {"action", [](Controller& c) { c.assign(SnapAction::voice, 1); }},
    };
    // Said at the first failure, not again until a save has worked in between.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        store.failWrites(problem);
        c.setStatus(QStringLiteral("Ready to listen"));
        change(c);
        EXPECT_EQ(c.status(), problem);
        c.setStatus(QStringLiteral("Ready to listen"));
        change(c);
        EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));
        store.failWrites(std::nullopt);
        c.setThreshold(0.45);
        EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));
    }
    // The change itself still holds for this run.
    store.failWrites(problem);
    c.assign(SnapAction::voice, 2);
    EXPECT_EQ(c.actions().at(2), SnapAction::voice);
}

TEST_F(ControllerTest, ListeningTogglesOnAndOff) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());
    ASSERT_TRUE(c.listener());
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
    EXPECT_FALSE(c.requesting());
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(inputs[0]->isRunning());

    c.listener()->report({0.7, std::nullopt});
    settle();
    EXPECT_DOUBLE_EQ(c.score(), 0.7);

    QCoro::waitFor(c.toggleListening());
    EXPECT_FALSE(c.listening());
    EXPECT_FALSE(c.listener());
    EXPECT_EQ(c.status(), QStringLiteral("Listening paused"));
    EXPECT_DOUBLE_EQ(c.score(), 0);
    EXPECT_FALSE(inputs[0]->isRunning());
}

TEST_F(ControllerTest, AFailedStartLeavesListeningOff) {
    startFailure = QStringLiteral("Select a working microphone in Sound settings.");
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    EXPECT_FALSE(c.listening());
    EXPECT_FALSE(c.listener());
    EXPECT_EQ(c.status(), QStringLiteral("Select a working microphone in Sound settings."));
    EXPECT_FALSE(c.requesting());
    // A missing microphone is the user's to fix: nothing tries again by itself.
    settle();
    EXPECT_FALSE(c.waitingForServer());
    EXPECT_TRUE(retryDelays.empty());
    EXPECT_EQ(inputs.size(), 1u);
}

TEST_F(ControllerTest, RefusedCaptureShowsWhereToAllowIt) {
    Controller::Services s = services();
    bool askedWhileRequesting = false;
    Controller* seen = nullptr;
    s.requestMicrophone = [&]() -> QCoro::Task<bool> {
        askedWhileRequesting = seen && seen->requesting();
        co_return false;
    };
    Controller c(s);
    seen = &c;
    QCoro::waitFor(c.toggleListening());
    EXPECT_TRUE(askedWhileRequesting);
    EXPECT_FALSE(c.listening());
    EXPECT_FALSE(c.requesting());
    EXPECT_EQ(c.status(), QStringLiteral("Allow Kestrola in Settings → Privacy → Microphone."));
    EXPECT_TRUE(inputs.empty());
}

TEST_F(ControllerTest, ReportsOfAnOldListenerAreDropped) {
    Controller& c = controller();
    c.assign(SnapAction::disabled, 2);
    QCoro::waitFor(c.toggleListening());
    const std::shared_ptr<Listener> first = c.listener();
    ASSERT_TRUE(first);

    // Current: the score is shown and the count dispatched.
    fromAnotherThread([&] { first->report({0.9, 2}); });
    settle();
    EXPECT_DOUBLE_EQ(c.score(), 0.9);
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Double snap"));

    // After a pause and a new start, the old listener's reports change nothing.
    QCoro::waitFor(c.toggleListening());
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listener());
    ASSERT_NE(c.listener(), first);
    fromAnotherThread([&] {
        first->report({0.8, 3});
        first->failure(QStringLiteral("The classifier stopped."));
        first->inputChanged(AudioInput::Cause::source);
        first->inputChanged(AudioInput::Cause::server);
    });
    // Each would act at once (a score, a pause, a reconnect or server wait said on the status
    // line), so their turn on the main thread having come is enough.
    settle();
    EXPECT_DOUBLE_EQ(c.score(), 0);
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Double snap"));
    EXPECT_TRUE(c.listening());
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));

    // A report already on its way when listening is paused is dropped too.
    const std::shared_ptr<Listener> second = c.listener();
    second->report({0.6, 1});
    c.pause(QStringLiteral("Listening paused"));
    settle();
    EXPECT_DOUBLE_EQ(c.score(), 0);
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Double snap"));
}

TEST_F(ControllerTest, AnInputChangeReplacesTheListenerAfterAPause) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    const std::shared_ptr<Listener> first = c.listener();

    // Two notices in a row: the first wait replaces the listener, the second finds a new one.
    fromAnotherThread([&] {
        first->inputChanged(AudioInput::Cause::source);
        first->inputChanged(AudioInput::Cause::source);
    });
    settle();
    EXPECT_EQ(c.status(), QStringLiteral("Reconnecting microphone…"));
    EXPECT_EQ(c.listener(), first);
    ASSERT_TRUE(waitFor([&] { return c.listener() != first; }));
    // What must not happen is after a wait: the second notice's wait runs out too, and must
    // leave the new listener alone.
    QTest::qWait(static_cast<int>(Controller::reconnectDelay.count()) + 100);
    EXPECT_TRUE(c.listening());
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_FALSE(inputs[0]->isRunning());
    EXPECT_TRUE(inputs[1]->isRunning());

    // Pausing during the wait: the wait ends without effect.
    c.listener()->inputChanged(AudioInput::Cause::source);
    settle();
    c.pause(QStringLiteral("Listening paused"));
    // What must not happen is after a wait: it runs out, and must not listen again.
    QTest::qWait(static_cast<int>(Controller::reconnectDelay.count()) + 200);
    EXPECT_FALSE(c.listening());
    EXPECT_EQ(c.status(), QStringLiteral("Listening paused"));
    EXPECT_EQ(inputs.size(), 2u);
}

TEST_F(ControllerTest, ReconnectingToAMissingMicrophoneEndsInTheStartError) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    startFailure = QStringLiteral("Select a working microphone in Sound settings.");
    fromAnotherThread([l = c.listener()] { l->inputChanged(AudioInput::Cause::source); });
    ASSERT_TRUE(waitFor([&] { return !c.listening(); }));
    EXPECT_FALSE(c.listener());
    EXPECT_EQ(c.status(), QStringLiteral("Select a working microphone in Sound settings."));
}

const QString serverStopped =
    QStringLiteral("The sound server stopped. Kestrola will listen again when it is back.");
const QString microphoneMissing = QStringLiteral("Select a working microphone in Sound settings.");
using std::chrono::milliseconds;

TEST_F(ControllerTest, ALostSoundServerIsTriedAgainWithBackOffUntilItIsBack) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());
    QSignalSpy listeningChanges(&c, &Controller::listeningChanged);

    serverDown(true);
    fromAnotherThread([l = c.listener()] { l->inputChanged(AudioInput::Cause::server); });
    // Straight to waiting: no "Reconnecting microphone…" step, the old input closed at once.
    ASSERT_TRUE(waitFor([&] { return c.waitingForServer(); }));
    EXPECT_FALSE(inputs[0]->isRunning());
    EXPECT_FALSE(c.listener());
    EXPECT_TRUE(c.listening()); // still switched on: the user did not pause
    EXPECT_EQ(c.status(), serverStopped);
    ASSERT_TRUE(c.overlay());
    const std::uint64_t overlay = c.overlay()->serial;
    EXPECT_EQ(c.overlay()->text, serverStopped);

    ASSERT_TRUE(waitFor([&] { return retryDelays.size() >= 7; }));
    EXPECT_EQ(c.status(), serverStopped);
    ASSERT_TRUE(c.overlay());
    EXPECT_EQ(c.overlay()->serial, overlay); // shown once, not at every try
    // The server is back but has not set up its sources yet: that is said, and tried again.
    startFailure = microphoneMissing;
    startFailureCause = AudioInput::Cause::source;
    const std::size_t beforeSource = retryDelays.size();
    ASSERT_TRUE(waitFor([&] { return retryDelays.size() > beforeSource + 1; }));
    EXPECT_EQ(c.status(), microphoneMissing);
    EXPECT_TRUE(c.listening());
    startFailure.reset();
    ASSERT_TRUE(waitFor([&] { return c.listener() != nullptr; }));
    EXPECT_FALSE(c.waitingForServer());
    EXPECT_TRUE(c.listening());
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
    EXPECT_TRUE(inputs.back()->isRunning());
    EXPECT_EQ(listeningChanges.count(), 0); // the switch never flickered off and on
    ASSERT_GE(retryDelays.size(), 9u);
    const std::vector<milliseconds> expected = {
        milliseconds(1000),  milliseconds(2000),  milliseconds(4000), milliseconds(8000),
        milliseconds(10000), milliseconds(10000), milliseconds(10000)};
    EXPECT_EQ(std::vector<milliseconds>(retryDelays.begin(), retryDelays.begin() + 7), expected);
    // One try per input: every retry opened exactly one microphone, and no retry is left over.
    settle();
    EXPECT_EQ(inputs.size(), retryDelays.size() + 1);

    // A second loss starts the back-off afresh, and says so again.
    retryDelays.clear();
    serverDown(true);
    fromAnotherThread([l = c.listener()] { l->inputChanged(AudioInput::Cause::server); });
    ASSERT_TRUE(waitFor([&] { return retryDelays.size() >= 2; }));
    EXPECT_EQ(retryDelays[0], milliseconds(1000));
    EXPECT_EQ(retryDelays[1], milliseconds(2000));
    ASSERT_TRUE(c.overlay());
    EXPECT_NE(c.overlay()->serial, overlay);
    EXPECT_EQ(c.overlay()->text, serverStopped);
    c.pause(QStringLiteral("Listening paused"));
}

TEST_F(ControllerTest, StartingWithoutASoundServerWaitsForIt) {
    serverDown(true);
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    EXPECT_TRUE(c.listening());
    EXPECT_TRUE(c.waitingForServer());
    EXPECT_FALSE(c.requesting());
    EXPECT_EQ(c.status(), serverStopped);
    serverDown(false);
    ASSERT_TRUE(waitFor([&] { return c.listener() != nullptr; }));
    EXPECT_EQ(retryDelays, std::vector<milliseconds>{milliseconds(1000)});
    EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
}

// What the user does while a try is pending always wins over the try.
TEST_F(ControllerTest, AUserPauseDuringTheBackOffCancelsIt) {
    struct Case {
        const char* name;
        std::function<void(Controller&)> duringWait;
        bool listening;     // afterwards
        std::size_t inputs; // microphones handed out in all
    };
    const Case cases[] = {
        {"pause", [](Controller& c) { c.pause(QStringLiteral("Listening paused")); }, false, 1},
        {"toggle", [](Controller& c) { c.toggleListening(); }, false, 1},
        // Paused and switched on again while the server is back: the user's own start stands,
        // and the pending try neither replaces it nor opens another microphone.
        {"pause and start again",
         [this](Controller& c) {
             c.toggleListening();
             serverDown(false);
             c.toggleListening();
         },
         true, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        inputs.clear();
        retryDelays.clear();
        serverDown(true);
        Controller c(services());
        Controller* seen = &c;
        bool once = false;
        duringRetryWait = [&] {
            if (!once) {
                once = true;
                k.duringWait(*seen);
            }
        };
        QCoro::waitFor(c.toggleListening());
        settle();
        duringRetryWait = nullptr;
        EXPECT_EQ(retryDelays.size(), 1u);
        EXPECT_FALSE(c.waitingForServer());
        EXPECT_EQ(c.listening(), k.listening);
        EXPECT_EQ(inputs.size(), k.inputs);
        if (k.listening) {
            EXPECT_EQ(c.status(), QStringLiteral("Listening for snaps"));
            ASSERT_TRUE(c.listener());
            EXPECT_TRUE(inputs.back()->isRunning());
        } else {
            EXPECT_EQ(c.status(), QStringLiteral("Listening paused"));
            EXPECT_FALSE(c.listener());
        }
    }
}

TEST_F(ControllerTest, AClassifierFailureStopsListening) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    fromAnotherThread(
        [l = c.listener()] { l->failure(QStringLiteral("The classifier stopped.")); });
    settle();
    EXPECT_FALSE(c.listening());
    EXPECT_EQ(c.status(), QStringLiteral("The classifier stopped."));
}

TEST_F(ControllerTest, PausingDuringVoiceModeCancelsItAndClearsBusy) {
    Controller& c = controller();
    QCoro::waitFor(c.toggleListening());
    const TaskHandle voice;
    c.setVoiceTask(voice);
    c.chooseApp(1); // a flow that holds busy until its chooser answers
    ASSERT_TRUE(c.busy());
    c.show(QStringLiteral("Listening… e.g. Open Calculator"));
    ASSERT_TRUE(c.overlay());
    const std::uint64_t overlay = c.overlay()->serial;

    c.pause(QStringLiteral("Listening paused"));
    EXPECT_TRUE(voice.isCancelled());
    EXPECT_FALSE(c.voiceTask().has_value());
    EXPECT_FALSE(c.busy());
    EXPECT_FALSE(c.listening());
    // Hidden, and still the current one.
    ASSERT_TRUE(c.overlay());
    EXPECT_EQ(c.overlay()->serial, overlay);
    EXPECT_FALSE(c.overlay()->visible);
}

TEST_F(ControllerTest, TheThresholdReachesARunningListener) {
    // One click at each time; the classifier scores 0.5 in the windows that hold one.
    constexpr double rate = 48000;
    constexpr std::int64_t bufferFrames = 1024;
    const std::vector<double> clicks = {0.3, 3.0};
    Controller::Services s = services();
    s.classifier = [clicks](const AudioFormat& format) {
        auto score = [clicks](double start, double end) {
            for (const double t : clicks) {
                if (start <= t + 0.01 && t + 0.01 <= end) {
                    return 0.5;
                }
            }
            return 0.05;
        };
        return std::make_unique<ScriptedClassifier>(format, score,
                                                    std::make_shared<ScriptedClassifier::Record>());
    };
    std::vector<float> signal(static_cast<std::size_t>(rate * 5), 0.0f);
    for (const double t : clicks) {
        signal[static_cast<std::size_t>(t * rate)] = 0.5f;
    }
    std::int64_t played = 0;
    auto playUntil = [&](double seconds) {
        const auto until = static_cast<std::int64_t>(seconds * rate);
        while (played < until) {
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->sampleRate = rate;
            buffer->channelCount = 1;
            buffer->frameLength = std::min(bufferFrames, until - played);
            buffer->samples.assign(signal.begin() + played,
                                   signal.begin() + played + buffer->frameLength);
            ASSERT_TRUE(inputs.back()->push(buffer));
            played += buffer->frameLength;
        }
    };

    Controller c(s);
    // Set while not listening: stored, and the next listener starts with it.
    c.setThreshold(0.6);
    QCoro::waitFor(c.toggleListening());
    ASSERT_TRUE(c.listening());
    playUntil(2.0);
    c.listener()->waitUntilIdle();
    settle();
    EXPECT_EQ(c.lastDetection(), QStringLiteral("No snaps detected yet")); // 0.5 is below 0.6

    // Set while listening: the running listener judges what follows with it.
    c.setThreshold(0.4);
    playUntil(5.0);
    c.listener()->waitUntilIdle();
    settle();
    EXPECT_EQ(c.lastDetection(), QStringLiteral("Single snap"));
    EXPECT_EQ(store.object(QStringLiteral("threshold")), std::optional(PreferenceValue(0.4)));
    c.pause(QStringLiteral("Listening paused"));
}

TEST_F(ControllerTest, RememberTargetSkipsThisProgram) {
    Controller& c = controller();
    EXPECT_FALSE(c.target());
    front(editorPid);
    c.rememberTarget();
    EXPECT_EQ(c.target(), editorPid);
    front(static_cast<platform::ProcessId>(QCoreApplication::applicationPid()));
    c.rememberTarget();
    EXPECT_EQ(c.target(), editorPid);
}

TEST_F(ControllerTest, TheTrayIconFollowsListening) {
    Controller& c = controller();
    EXPECT_EQ(c.statusItem(), nullptr); // made at launch
    c.applicationDidFinishLaunching();
    ASSERT_NE(c.statusItem(), nullptr);
    ASSERT_EQ(c.statusItem(), trayIcon);
    EXPECT_TRUE(trayIcon->shown);
    EXPECT_EQ(trayIcon->listening, false);
    QCoro::waitFor(c.toggleListening());
    EXPECT_EQ(trayIcon->listening, true);
    c.pause(QStringLiteral("Listening paused"));
    EXPECT_EQ(trayIcon->listening, false);
    // With accessibility, launching opened the panel; a click on the icon closes it, next to the
    // icon's place when it opens again.
    EXPECT_EQ(panel->opens, 1);
    trayIcon->click();
    EXPECT_FALSE(panel->shown);
    trayIcon->place = QRect(1800, 0, 24, 24);
    trayIcon->click();
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(panel->anchor, trayIcon->place);
}

TEST_F(ControllerTest, LaunchingOpensThePanelOrTheSetUpWindow) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        accessible = trusted;
        Controller::Services s = services();
        Controller c(s);
        auto owned = std::make_unique<FakePanel>();
        FakePanel* shown = owned.get();
        c.setPanel(std::move(owned));
        FakeWindowHost windows;
        c.setWindows(&windows);
        c.applicationDidFinishLaunching();
        EXPECT_EQ(shown->opens, trusted ? 1 : 0);
        EXPECT_EQ(windows.setupsShown, trusted ? 0 : 1);
        EXPECT_FALSE(c.listening());
        EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));
    }
}

// The panel's first opening waits for the tray to take the icon: until then the icon reports
// the screen's origin, and the panel would hang from the top-left corner.
TEST_F(ControllerTest, TheFirstOpeningWaitsForTheIconsPlace) {
    const QRect unplaced(0, 0, 22, 22);
    const QRect docked(1200, 776, 22, 22);
    struct Case {
        const char* name;
        QRect atLaunch;
        std::optional<QRect> later; // where the tray puts the icon during the wait
        bool clickMeanwhile;        // the user opens the panel and closes it again meanwhile
        bool atOnce;                // opened within applicationDidFinishLaunching
        int opens;
        QRect anchor;
    };
    const Case cases[] = {
        {"a tray that tells nothing", {}, std::nullopt, false, true, 1, {}},
        {"an icon already docked", docked, std::nullopt, false, true, 1, docked},
        {"docked after a while", unplaced, docked, false, false, 1, docked},
        {"never docked: after the wait", unplaced, std::nullopt, false, false, 1, unplaced},
        {"the user was first", unplaced, docked, true, false, 1, docked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTrayIcon* icon = nullptr;
        makeTrayIcon = [&](std::function<void()> clicked) -> std::unique_ptr<TrayIcon> {
            auto made = std::make_unique<FakeTrayIcon>(std::move(clicked));
            made->place = c.atLaunch;
            icon = made.get();
            return made;
        };
        Controller::Services s = services();
        s.iconWait = milliseconds(300);
        Controller controller(s);
        auto owned = std::make_unique<FakePanel>();
        FakePanel* shown = owned.get();
        controller.setPanel(std::move(owned));
        FakeWindowHost windows;
        controller.setWindows(&windows);
        controller.applicationDidFinishLaunching();
        ASSERT_TRUE(icon);
        EXPECT_EQ(shown->opens, c.atOnce ? 1 : 0);
        if (c.clickMeanwhile) {
            icon->place = docked;
            icon->click();
            icon->click();
            EXPECT_EQ(shown->opens, 1);
            EXPECT_FALSE(shown->shown);
        } else if (c.later) {
            waitFor([] { return false; }, 120); // a fixed wait: the panel must not open in it
            EXPECT_EQ(shown->opens, 0) << "opened before the tray took the icon";
            icon->place = *c.later;
        }
        EXPECT_TRUE(waitFor([&] { return shown->opens >= c.opens; }, 2000));
        // Past the wait: nothing more opens it.
        waitFor([] { return false; }, 400); // a fixed wait: no further opening may come in it
        EXPECT_EQ(shown->opens, c.opens);
        EXPECT_EQ(shown->anchor, c.anchor);
        makeTrayIcon = nullptr;
    }
}

TEST_F(ControllerTest, OpeningThePanelRefreshesAppsAndRemembersTheTarget) {
    const Assignment calculator{QUrl(QStringLiteral("file:///usr/share/applications/calc.desktop")),
                                QStringLiteral("calc.desktop"), false,
                                QStringLiteral("Calculator")};
    Controller::Services s = services();
    std::thread::id loadedOn;
    s.installedApps = [&] {
        loadedOn = std::this_thread::get_id();
        return std::vector<Assignment>{calculator};
    };
    Controller c(s);
    auto owned = std::make_unique<FakePanel>();
    FakePanel* shown = owned.get();
    c.setPanel(std::move(owned));
    front(editorPid);

    c.togglePanel();
    EXPECT_TRUE(shown->shown);
    EXPECT_EQ(c.target(), editorPid);
    ASSERT_TRUE(waitFor([&] { return !c.apps().empty(); }));
    EXPECT_NE(loadedOn, std::this_thread::get_id()); // read off the main thread
    EXPECT_EQ(c.voiceGroups(), VoiceCommand::catalog({calculator}));

    c.togglePanel();
    EXPECT_FALSE(shown->shown);

    // While a command is being edited the editor comes forward instead of the panel.
    FakeWindowHost windows;
    c.setWindows(&windows);
    windows.editor = true;
    c.togglePanel();
    EXPECT_FALSE(shown->shown);
    EXPECT_EQ(windows.editorFronted, 1);
    EXPECT_EQ(shown->opens, 1);
}

} // namespace
} // namespace kestrola::test
