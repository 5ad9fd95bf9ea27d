/*
 * Checks Desktop's open, present and closeWindow against fakes of the workspace, the windows and
 * the screens. A test first arranges the fakes, then makes its call, then compares the answer and
 * what the fakes recorded: launches, activations, window writes and counts of queries. An empty
 * answer from present means success, while open and closeWindow answer with a text either way. The
 * fixture inherits the whole setup, so simple tests use its members directly. Table tests build a
 * new setup, or at least a new workspace, for each row, because the recorded lists and counts
 * would otherwise add up across rows.
 */
#include "actions/Desktop.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindows.h"
#include "platform/fake/FakeWorkspace.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <stop_token>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestrola {
namespace {

using namespace std::chrono_literals;
using platform::CloseButton;
using platform::ProcessId;

// The numbers are arbitrary but must stay apart from the others used below: processes 502 (calcPid
// + 1) and 600 to 602, and window 78.
constexpr ProcessId calcPid = 501;
constexpr platform::WindowId calcWindow = 77;

// The fakes, a Desktop over them and the Calculator assignment it is asked about.
struct Rig {
    // The stored entry and the installed one are different URLs that declare the same identifier,
    // so a recorded launch shows which of the two was chosen. Nothing runs and no window exists
    // until a test adds them.
    Rig() {
        calc.url = QUrl::fromLocalFile(QStringLiteral("/apps/Calculator.desktop"));
        calc.bundleID = QStringLiteral("org.example.Calculator");
        workspace.installed[calc.bundleID] = installedUrl;
        workspace.entryIdentifiers[calc.url] = calc.bundleID;
        workspace.entryIdentifiers[installedUrl] = calc.bundleID;
        // A launch reports this process, so a window added under calcPid counts as the launched
        // application's own.
        workspace.launchResult.pid = calcPid;
        // A 1280x800 primary with a 40-point panel at its top.
        screens.list = {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 760)}};
    }

    // Calculator runs as one process, with one window, not in front.
    void runCalculator(std::optional<QUrl> entry = std::nullopt) {
        // Assigning replaces the whole list for the identifier, so there is exactly one copy
        // afterwards.
        workspace.running[calc.bundleID] = {{calcPid, entry ? entry : calc.url}};
        // Indexing is enough to create the process record with its default state; tests then
        // change single fields of it.
        workspace.processes[calcPid];
        windows.addWindow(calcPid, calcWindow);
    }

    // waitFor runs an event loop until the task has ended, so expectations after it see the
    // finished state. The default token has no source and can never report a stop.
    std::optional<QString> present(std::stop_token stop = {}) {
        return QCoro::waitFor(desktop.present(calc, stop));
    }
    // Presents with every wait cut short, for the paths that would otherwise wait seconds.
    std::optional<QString> presentHurried() {
        // The stop is requested before the call begins, so even the first wait finds it. The
        // source may be local because present returns only once the task is done.
        std::stop_source source;
        source.request_stop();
        return present(source.get_token());
    }

    const QUrl installedUrl = QUrl::fromLocalFile(QStringLiteral("/usr/apps/Calculator.desktop"));
    Assignment calc;
    platform::FakeWorkspace workspace;
    platform::FakeWindows windows;
    platform::FakeScreens screens;
    // Declared after the fakes it is built on: members are constructed in order and destroyed in
    // reverse, so the fakes outlast it. Tests may go on changing the fakes after this point, and
    // Desktop sees the changes.
    Desktop desktop{workspace, windows, screens};
};

// GoogleTest constructs a new fixture for each TEST_F, so nothing recorded in one test reaches the
// next.
class DesktopTest : public ::testing::Test, public Rig {};

const QString noWindowText = QStringLiteral("No resizable window found in Calculator.");
// Screen areas count y upward from the primary's bottom edge, window positions downward from its
// top: 800 - (0 + 760) = 40. The size is written both before and after the position, and tests
// compare the whole list, so order and repetition matter.
const QStringList maximizeWrites = {QStringLiteral("size 1280x760"),
                                    QStringLiteral("position 0,40"),
                                    QStringLiteral("size 1280x760")};

// open goes by the identifier and ignores the stored URL: the launch recorded is installedUrl, not
// calc.url.
TEST_F(DesktopTest, openLaunchesWhatIsInstalledUnderTheIdentifier) {
    EXPECT_EQ(QCoro::waitFor(desktop.open(calc)), QStringLiteral("Opened Calculator"));
    EXPECT_EQ(workspace.launches, std::vector<QUrl>{installedUrl});

    // An error from the launch becomes the answer word for word, in place of the success text.
    workspace.launchResult.error = QStringLiteral("The program “calc” is missing.");
    EXPECT_EQ(QCoro::waitFor(desktop.open(calc)), QStringLiteral("The program “calc” is missing."));

    workspace.installed.clear();
    EXPECT_EQ(QCoro::waitFor(desktop.open(calc)), QStringLiteral("Couldn’t find Calculator"));
    // The launch that failed is counted as well, which makes two; the third call finds nothing
    // installed and never gets as far as launching.
    EXPECT_EQ(workspace.launches.size(), 2u);
}

// Unlike open, present starts the stored entry itself, as long as that entry still declares the
// expected identifier.
TEST_F(DesktopTest, presentLaunchesAnApplicationThatIsNotRunning) {
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_EQ(workspace.launches, std::vector<QUrl>{calc.url});
    EXPECT_TRUE(windows.log.isEmpty());
}

TEST_F(DesktopTest, presentSaysSoWhenTheLaunchedApplicationShowsNoWindow) {
    // Whether or not a window was to be maximised: there is none, and waiting more helps nothing.
    for (const bool maximize : {false, true}) {
        SCOPED_TRACE(maximize ? "maximize" : "no maximize");
        // A new setup for each pass keeps the launch count at one and the lookup count at zero.
        Rig r;
        r.calc.maximize = maximize;
        r.workspace.launchResult.showsWindow = false;
        EXPECT_EQ(QCoro::waitFor(r.desktop.present(r.calc)),
                  QStringLiteral("“Calculator” started but shows no window yet."));
        EXPECT_EQ(r.workspace.launches, std::vector<QUrl>{r.calc.url});
        EXPECT_TRUE(r.windows.log.isEmpty());
        // Zero lookups even with maximize on: a launch reported as showing no window ends the call
        // before the first attempt to find one.
        EXPECT_EQ(r.windows.lookups, 0);
    }
    // The text names the entry as the catalogue does.
    EXPECT_EQ(Desktop::startedWithoutWindow(QStringLiteral("Rechner")),
              QStringLiteral("“Rechner” started but shows no window yet."));
}

// The stored entry is launched only if it still declares the assignment's identifier. Otherwise
// the entry installed under that identifier is used, and if there is none either, the user is
// asked to choose again.
TEST_F(DesktopTest, presentLaunchPathFallsBackToTheIdentifier) {
    struct Case {
        const char* what;
        // What the stored entry declares now. Without a value it is left out of the fake's map,
        // which stands for an entry that is gone.
        std::optional<QString> storedDeclares;
        bool installed;
        std::optional<QString> expected;
        std::vector<QUrl> launches;
    };
    const std::vector<Case> cases = {
        {"stored entry replaced by another application",
         QStringLiteral("org.example.Other"),
         true,
         std::nullopt,
         {installedUrl}},
        {"stored entry gone", std::nullopt, true, std::nullopt, {installedUrl}},
        {"nothing installed under the identifier",
         std::nullopt,
         false,
         QStringLiteral("Choose Calculator again in Kestrola."),
         {}},
    };
    for (const Case& c : cases) {
        platform::FakeWorkspace ws;
        if (c.storedDeclares) {
            ws.entryIdentifiers[calc.url] = *c.storedDeclares;
        }
        if (c.installed) {
            ws.installed[calc.bundleID] = installedUrl;
        }
        // Only the workspace is new for each row. The windows and screens can be shared because no
        // row maximizes.
        Desktop d{ws, windows, screens};
        EXPECT_EQ(QCoro::waitFor(d.present(calc)), c.expected) << c.what;
        EXPECT_EQ(ws.launches, c.launches) << c.what;
    }
}

TEST_F(DesktopTest, presentReportsALaunchError) {
    workspace.launchResult.error = QStringLiteral("Failed to execute child process “calc”");
    calc.maximize = true;
    EXPECT_EQ(present(), QStringLiteral("Failed to execute child process “calc”"));
    // Maximizing was requested, yet no connection is opened: a failed launch ends the call before
    // it turns to windows.
    EXPECT_TRUE(windows.connections.empty());
}

TEST_F(DesktopTest, presentMaximizesALaunchedApplicationOnceItsWindowAppears) {
    calc.maximize = true;
    workspace.launchResult.pid = calcPid;
    windows.addWindow(calcPid, calcWindow);
    // Three lookups find no window and the fourth does, hence the count of 4 below.
    windows.apps[calcPid].lookupsBeforeWindows = 3;

    EXPECT_EQ(present(), std::nullopt);
    EXPECT_EQ(windows.log, maximizeWrites);
    EXPECT_EQ(windows.lookups, 4);
    EXPECT_EQ(windows.windowState[calcWindow].position, QPointF(0, 40));
    EXPECT_EQ(windows.windowState[calcWindow].size, QSizeF(1280, 760));
    // All four lookups go through one connection; it is not opened anew for each attempt. ASSERT
    // stops the test here if the list is empty, before the next line indexes it.
    ASSERT_EQ(windows.connections.size(), 1u);
    EXPECT_EQ(windows.connections[0].second, Desktop::presentRequestLimit);
}

// An application already in front needs nothing when no maximizing is asked for, so no activation,
// launch or window connection may be recorded.
TEST_F(DesktopTest, presentLeavesTheActiveApplicationAloneWithoutMaximizing) {
    runCalculator();
    workspace.makeActive(calcPid);
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_TRUE(workspace.activations.empty());
    EXPECT_TRUE(workspace.launches.empty());
    EXPECT_TRUE(windows.connections.empty());
}

TEST_F(DesktopTest, presentUnhidesAndActivates) {
    runCalculator();
    workspace.processes[calcPid].hidden = true;
    workspace.processes[calcPid].activationDelay = 3;
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_EQ(workspace.unhides, std::vector<ProcessId>{calcPid});
    EXPECT_EQ(workspace.activations, std::vector<ProcessId>{calcPid});
    // The activation took effect while it was being polled, so the fallback of reopening stays
    // unused.
    EXPECT_TRUE(workspace.reopens.empty());
    // One look before activating, then polls until the fourth finds it in front.
    EXPECT_EQ(workspace.activeQueries, 5);
}

// When polling never finds the application in front, present reopens it once through its entry and
// looks again. That needs a live process with a known entry; without either, the answer is that it
// isn't running.
TEST_F(DesktopTest, presentReopensWhenActivationDoesNotTakeEffect) {
    struct Case {
        const char* what;
        bool hasEntry;
        // Such a process is still in the running list but has ended, so the list alone does not
        // prove that there is something to reopen.
        bool terminated;
        bool reopenActivates;
        std::optional<QString> reopenError;
        std::optional<QString> expected;
        std::size_t reopens;
    };
    const std::vector<Case> cases = {
        {"reopen brings it forward", true, false, true, std::nullopt, std::nullopt, 1},
        {"still behind after the reopen", true, false, false, std::nullopt,
         QStringLiteral("Couldn’t bring Calculator to the front."), 1},
        {"the reopen fails", true, false, true, QStringLiteral("No such application"),
         QStringLiteral("No such application"), 1},
        {"no entry to reopen", false, false, true, std::nullopt,
         QStringLiteral("Calculator isn’t running."), 0},
        {"the process ended", true, true, true, std::nullopt,
         QStringLiteral("Calculator isn’t running."), 0},
    };
    for (const Case& c : cases) {
        platform::FakeWorkspace ws;
        ws.running[calc.bundleID] = {
            {calcPid, c.hasEntry ? std::optional<QUrl>(calc.url) : std::nullopt}};
        // With -1 the activation never takes effect, which drives each row past the polls to the
        // reopen decision.
        ws.processes[calcPid].activationDelay = -1;
        ws.processes[calcPid].terminated = c.terminated;
        ws.processes[calcPid].reopenActivates = c.reopenActivates;
        ws.reopenError = c.reopenError;
        Desktop d{ws, windows, screens};
        EXPECT_EQ(QCoro::waitFor(d.present(calc)), c.expected) << c.what;
        // Must be an ASSERT, since the block below reads the first element.
        ASSERT_EQ(ws.reopens.size(), c.reopens) << c.what;
        if (c.reopens) {
            EXPECT_EQ(ws.reopens[0], std::make_pair(calcPid, calc.url)) << c.what;
            // The look before activating and six polls come before the reopen.
            EXPECT_GE(ws.activeQueries, 7) << c.what;
        }
        // A copy listed as running is never answered with a new launch here, not even when its
        // process has ended.
        EXPECT_TRUE(ws.launches.empty()) << c.what;
    }
}

TEST_F(DesktopTest, presentPollsActivationSixTimes) {
    runCalculator();
    // Neither the activation nor the reopen works, so the call goes through every look it has and
    // the total is exact: 1 + 6 + 1 = 8.
    workspace.processes[calcPid].activationDelay = -1;
    workspace.processes[calcPid].reopenActivates = false;
    EXPECT_EQ(present(), QStringLiteral("Couldn’t bring Calculator to the front."));
    // Before activating, six polls, and once more after the reopen.
    EXPECT_EQ(workspace.activeQueries, 8);
}

TEST_F(DesktopTest, presentPrefersTheCopyStartedFromTheStoredEntry) {
    const QUrl elsewhere = QUrl::fromLocalFile(QStringLiteral("/opt/Calculator.desktop"));
    // The matching copy stands last, so choosing 602 cannot come from list order.
    workspace.running[calc.bundleID] = {{600, elsewhere}, {601, std::nullopt}, {602, calc.url}};
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_EQ(workspace.activations, std::vector<ProcessId>{602});

    // With no copy from the stored entry, the first one listed is taken, although its entry is a
    // different one.
    workspace.running[calc.bundleID] = {{600, elsewhere}, {601, std::nullopt}};
    // Cleared so that the next expectation sees the second call's activation alone.
    workspace.activations.clear();
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_EQ(workspace.activations, std::vector<ProcessId>{600});
}

TEST_F(DesktopTest, presentOpensAWindowlessApplicationAgainBeforeMaximizing) {
    calc.maximize = true;
    workspace.running[calc.bundleID] = {{calcPid, calc.url}};
    workspace.launchResult.pid = calcPid;
    // Creates a record for the process with no windows in it, and none appears later.
    windows.apps[calcPid];
    // Hurried, because no window ever comes and the attempts would otherwise wait between looks.
    EXPECT_EQ(presentHurried(), noWindowText);
    EXPECT_EQ(workspace.launches, std::vector<QUrl>{calc.url});
    // One connection finds the running process without a window; the other follows the launch.
    ASSERT_EQ(windows.connections.size(), 2u);
    EXPECT_EQ(windows.connections[0].second, Desktop::presentRequestLimit);
}

TEST_F(DesktopTest, presentRestoresAMinimizedWindowThenResizesIt) {
    calc.maximize = true;
    runCalculator();
    workspace.makeActive(calcPid);
    windows.windowState[calcWindow].minimized = true;
    EXPECT_EQ(present(), std::nullopt);
    // The window must be restored before the first size is written; the combined list fixes that
    // order.
    EXPECT_EQ(windows.log, QStringList{QStringLiteral("minimized false")} + maximizeWrites);
    EXPECT_FALSE(windows.windowState[calcWindow].minimized);
}

// Full screen counts as success without a single write, but the application is still brought to
// the front.
TEST_F(DesktopTest, presentLeavesAFullScreenWindowAlone) {
    calc.maximize = true;
    runCalculator();
    windows.windowState[calcWindow].fullScreen = true;
    EXPECT_EQ(present(), std::nullopt);
    EXPECT_TRUE(windows.log.isEmpty());
    EXPECT_EQ(workspace.activations, std::vector<ProcessId>{calcPid});
}

TEST_F(DesktopTest, presentMaximizesOnTheScreenShowingMostOfTheWindow) {
    calc.maximize = true;
    runCalculator();
    // A second screen to the right of the primary, bottoms aligned.
    screens.list.push_back({QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1050)});
    // The left edge at 1500 lies beyond the primary's right edge at 1280, so no part of the window
    // is on the primary.
    windows.windowState[calcWindow].position = QPointF(1500, 200);
    EXPECT_EQ(present(), std::nullopt);
    // The y flip uses the primary's height, not the target screen's: 800 - (0 + 1050) = -250. The
    // taller screen reaches above the primary's top, so a negative y is correct.
    EXPECT_EQ(windows.windowState[calcWindow].position, QPointF(1280, -250));
    EXPECT_EQ(windows.windowState[calcWindow].size, QSizeF(1920, 1050));
}

// These conditions could still change while waiting, so each is tried again until the attempts run
// out, unlike the final failures in the next test.
TEST_F(DesktopTest, maximizeGivesUpAfterThirtyAttempts) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
    };
    const std::vector<Case> cases = {
        {"the window never appears",
         [](Rig& r) { r.windows.apps[calcPid].lookupsBeforeWindows = 1000; }},
        {"never in front", [](Rig& r) { r.workspace.launchActivates = false; }},
        {"no screens", [](Rig& r) { r.screens.list.clear(); }},
        {"the frame cannot be read",
         [](Rig& r) { r.windows.windowState[calcWindow].size.reset(); }},
    };
    for (const Case& c : cases) {
        Rig r;
        r.calc.maximize = true;
        r.windows.addWindow(calcPid, calcWindow);
        // Runs after the window is added, since one row takes away that window's size.
        c.arrange(r);
        // A stopped call runs its attempts without waiting, and still counts them.
        EXPECT_EQ(r.presentHurried(), noWindowText) << c.what;
        EXPECT_TRUE(r.windows.log.isEmpty()) << c.what;
        EXPECT_EQ(r.workspace.launches.size(), 1u) << c.what;
        // Only an upper bound, as an attempt may end before it looks for windows.
        EXPECT_LE(r.windows.lookups, 30) << c.what;
        // Each attempt asks once whether the application is in front, so this count is the number
        // of attempts.
        EXPECT_EQ(r.workspace.activeQueries, 30) << c.what;
    }
}

// A refused write, an ended process or an unusable target will not improve with waiting, so the
// call ends at once and writes nothing further.
TEST_F(DesktopTest, maximizeStopsAtTheFirstFinalFailure) {
    const QString refused = QStringLiteral("Calculator doesn’t allow resizing this window.");
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        QString expected;
        QStringList writes;
    };
    const std::vector<Case> cases = {
        {"the launched process ended",
         [](Rig& r) {
             // With the running list empty, present launches and is given calcPid, a process
             // already marked as ended.
             r.workspace.running.clear();
             r.workspace.processes[calcPid].terminated = true;
         },
         noWindowText,
         {}},
        {"restoring the minimised window refused",
         [](Rig& r) {
             // The fake logs a write even when it refuses it, so the attempt shows up in the
             // expected writes.
             r.windows.windowState[calcWindow].minimized = true;
             r.windows.windowState[calcWindow].minimizedWritable = false;
         },
         noWindowText,
         {QStringLiteral("minimized false")}},
        {"a target that is no rectangle",
         [](Rig& r) { r.screens.list[0].usable.setWidth(std::nan("")); },
         noWindowText,
         {}},
        {"size refused",
         [](Rig& r) { r.windows.windowState[calcWindow].sizeWritable = false; },
         refused,
         {QStringLiteral("size 1280x760")}},
        {"position refused",
         [](Rig& r) { r.windows.windowState[calcWindow].positionWritable = false; },
         refused,
         {QStringLiteral("size 1280x760"), QStringLiteral("position 0,40")}},
    };
    for (const Case& c : cases) {
        Rig r;
        r.calc.maximize = true;
        r.runCalculator();
        r.workspace.makeActive(calcPid);
        c.arrange(r);
        EXPECT_EQ(r.present(), c.expected) << c.what;
        // The exact list shows where the call stopped: a refused size means the position is never
        // tried, and a refused position means the size is not written again.
        EXPECT_EQ(r.windows.log, c.writes) << c.what;
        // At most two lookups rules out a run through the thirty attempts.
        EXPECT_LE(r.windows.lookups, 2) << c.what;
    }
}

TEST_F(DesktopTest, closeWindowAnswersEveryCase) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        QString expected;
        // Whether the close button is pressed at all. A press that is refused counts too, so this
        // can be true beside a failure text.
        bool pressed;
    };
    const std::vector<Case> cases = {
        {"not running", [](Rig& r) { r.workspace.running.clear(); },
         QStringLiteral("Calculator isn’t running."), false},
        {"two copies",
         [](Rig& r) {
             // The second copy has the same entry, so nothing tells the two apart and neither
             // window is touched.
             r.workspace.running[r.calc.bundleID].push_back({calcPid + 1, r.calc.url});
         },
         QStringLiteral("Multiple copies of Calculator are running."), false},
        {"not trusted", [](Rig& r) { r.windows.trusted = false; },
         QStringLiteral("Allow Kestrola Accessibility access to close windows."), false},
        {"no window", [](Rig& r) { r.windows.apps[calcPid] = {}; },
         QStringLiteral("No closable window in Calculator"), false},
        {"no close button",
         [](Rig& r) { r.windows.windowState[calcWindow].close = CloseButton::missing; },
         QStringLiteral("No closable window in Calculator"), false},
        {"close button disabled",
         [](Rig& r) { r.windows.windowState[calcWindow].close = CloseButton::disabled; },
         QStringLiteral("Couldn’t close the Calculator window."), false},
        {"press refused", [](Rig& r) { r.windows.windowState[calcWindow].pressWorks = false; },
         QStringLiteral("Couldn’t close the Calculator window."), true},
        {"enabled", [](Rig&) {}, QStringLiteral("Sent close request to Calculator"), true},
        {"closing allowed but not said",
         [](Rig& r) { r.windows.windowState[calcWindow].close = CloseButton::unknown; },
         QStringLiteral("Sent close request to Calculator"), true},
        {"only a window list: its first entry",
         [](Rig& r) {
             // The first three values are the focused window, the main window and the window list.
             // Window 78 has no close button, so success proves that calcWindow was picked; the
             // next two rows work the same way.
             r.windows.apps[calcPid] = {std::nullopt, std::nullopt,
                                        std::vector<platform::WindowId>{calcWindow, 78}, 0};
             r.windows.windowState[78].close = CloseButton::missing;
         },
         QStringLiteral("Sent close request to Calculator"), true},
        {"the focused window comes before the main one",
         [](Rig& r) {
             r.windows.apps[calcPid] = {calcWindow, 78, std::vector<platform::WindowId>{78}, 0};
             r.windows.windowState[78].close = CloseButton::missing;
         },
         QStringLiteral("Sent close request to Calculator"), true},
        {"no focused window: the main one before the window list",
         [](Rig& r) {
             // calcWindow is second in the list here, so going by the list before the main window
             // would reach 78 and fail.
             r.windows.apps[calcPid] = {std::nullopt, calcWindow,
                                        std::vector<platform::WindowId>{78, calcWindow}, 0};
             r.windows.windowState[78].close = CloseButton::missing;
         },
         QStringLiteral("Sent close request to Calculator"), true},
        {"the window stays: the application keeps it",
         [](Rig& r) { r.windows.windowState[calcWindow].looksUntilClosed = -1; },
         QStringLiteral("Calculator didn’t close its window."), true},
        {"the window goes a little after the request",
         [](Rig& r) { r.windows.windowState[calcWindow].looksUntilClosed = 3; },
         QStringLiteral("Sent close request to Calculator"), true},
        {"an empty window list",
         [](Rig& r) {
             r.windows.apps[calcPid] = {std::nullopt, std::nullopt,
                                        std::vector<platform::WindowId>{}, 0};
         },
         QStringLiteral("No closable window in Calculator"), false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.runCalculator();
        // Must follow runCalculator, because rows remove or replace what it has set up.
        c.arrange(r);
        // A short wait for the window to go: the cases that keep it need not take seconds.
        EXPECT_EQ(r.desktop.closeWindow(r.calc, 200ms), c.expected) << c.what;
        // Never asked twice, so an application that asks about unsaved work asks once.
        EXPECT_EQ(r.windows.log.count(QStringLiteral("close")), c.pressed ? 1 : 0) << c.what;
        // Rows that end before connecting leave this list empty and check nothing here.
        for (const auto& [pid, limit] : r.windows.connections) {
            EXPECT_EQ(limit, Desktop::closeRequestLimit) << c.what;
        }
    }
}

TEST_F(DesktopTest, messagesUseTheEntrysName) {
    // The name serves only the messages; applications are still found by identifier and URL.
    calc.name = QStringLiteral("Rechner");
    workspace.installed.clear();
    EXPECT_EQ(QCoro::waitFor(desktop.open(calc)), QStringLiteral("Couldn’t find Rechner"));
    EXPECT_EQ(desktop.closeWindow(calc), QStringLiteral("Rechner isn’t running."));
}

} // namespace
} // namespace kestrola
