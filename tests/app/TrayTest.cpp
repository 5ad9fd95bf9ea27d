// The tray application on a real X server: a click on the icon in a real system tray toggles the
// panel, a desktop without a tray gets the panel as a window, and the `kestrola` program runs once
// per user and stops cleanly on SIGTERM.

#include "ControllerTestSupport.h"
#include "KestrolaProgram.h"

#include "platform/linux/InstanceLock.h"
#include "support/XSession.h"
#include "ui/StatusItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

namespace kestrola::test {
namespace {

using TrayTest = ControllerFixture;

TEST_F(TrayTest, AClickOnTheTrayIconTogglesThePanel) {
    PrivateHome home;
    qputenv("HOME", home.dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const pid_t tray = spawnQuiet(QStringLiteral("tint2"), {});
    ASSERT_GT(tray, 0);
    struct Stop {
        pid_t pid;
        ~Stop() { terminate(pid); }
    } stop{tray};
    ASSERT_TRUE(waitFor([] { return StatusItem::trayAvailable(); }))
        << "tint2 did not provide a system tray";

    makeTrayIcon = &StatusItem::make;
    Controller& c = controller();
    // Opens the panel (accessibility is granted) once tint2 has docked the icon: until then the
    // icon reports the screen's origin.
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(waitFor([&] { return panel->shown; }, 5000));
    EXPECT_FALSE(panel->anchor.isEmpty());
    EXPECT_NE(panel->anchor.topLeft(), QPoint(0, 0)) << "hung from an icon no tray had taken";
    panel->close();
    // Where the tray has laid the icon out.
    ASSERT_TRUE(waitForSteady([&] { return c.statusItem()->geometry(); }));
    const QPoint centre = c.statusItem()->geometry().center();
    const QStringList click = {QStringLiteral("mousemove"), QString::number(centre.x()),
                               QString::number(centre.y()), QStringLiteral("click"),
                               QStringLiteral("1")};
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), click), 0);
    EXPECT_TRUE(waitFor([&] { return panel->shown; }, 5000));
    EXPECT_EQ(panel->opens, 2);
    // Far enough apart not to be a double click: the time is what is tested.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(waitFor([&] { return !panel->shown; }, 5000));
}

TEST_F(TrayTest, WithoutATrayThePanelOpensAsAWindowAndSaysWhyOnce) {
    tray = false;
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        accessible = trusted;
        tray = false;
        Controller c(services());
        auto owned = std::make_unique<FakePanel>();
        FakePanel* shown = owned.get();
        c.setPanel(std::move(owned));
        FakeWindowHost windows;
        c.setWindows(&windows);
        c.applicationDidFinishLaunching();
        // The window is the only way in, with accessibility or without.
        EXPECT_TRUE(shown->shown);
        EXPECT_TRUE(shown->asWindow);
        EXPECT_EQ(windows.setupsShown, 0);
        EXPECT_EQ(c.status(), Controller::noTrayText());
        ASSERT_TRUE(c.overlay());
        const std::uint64_t said = c.overlay()->serial;

        // Closed, then asked for by a second start: a window again, and nothing said again.
        c.togglePanel();
        EXPECT_FALSE(shown->shown);
        c.showPanel();
        EXPECT_TRUE(shown->shown);
        EXPECT_TRUE(shown->asWindow);
        ASSERT_TRUE(c.overlay());
        EXPECT_EQ(c.overlay()->serial, said);
        // Asked for while open: brought to the front.
        c.showPanel();
        EXPECT_EQ(shown->opens, 3);
        EXPECT_TRUE(shown->shown);

        // A tray that starts later takes the panel back to its icon.
        tray = true;
        c.togglePanel();
        c.togglePanel();
        EXPECT_TRUE(shown->shown);
        EXPECT_FALSE(shown->asWindow);
        // A popup that is open already is left as it is.
        c.showPanel();
        EXPECT_EQ(shown->opens, 4);
        EXPECT_TRUE(shown->shown);
    }
}

TEST_F(TrayTest, WithoutATrayWhatTheSettingsLostIsSaidFirst) {
    tray = false;
    store.setLoadProblem(QStringLiteral("settings.json is not valid JSON"));
    Controller& c = controller();
    c.applicationDidFinishLaunching();
    const QStringList lines = c.status().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("settings.json is not valid JSON.")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], Controller::noTrayText());
    EXPECT_TRUE(panel->asWindow);
}

TEST_F(TrayTest, ASecondKestrolaOpensThePanelOfTheFirst) {
    // With a tray the panel hangs from the icon (a popup); without one it is a window of its own,
    // open from the start.
    for (const bool withTray : {false, true}) {
        SCOPED_TRACE(withTray);
        PrivateHome home;
        // What a crash left behind never keeps Kestrola from starting.
        QFile stale(home.dir.filePath(QStringLiteral("runtime/kestrola.lock")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("\x01garbled\n");
        stale.close();
        std::optional<TrayHost> host;
        if (withTray) {
            host.emplace(home);
            ASSERT_TRUE(host->started());
            ASSERT_TRUE(host->waitUntilReady(30000))
                << "tint2 did not provide a system tray; " << host->log();
        }

        QProcess first;
        first.setProcessEnvironment(home.environment());
        startKestrola(first, {});
        ASSERT_TRUE(first.waitForStarted());
        const qint64 pid = first.processId();
        const QString socket = home.dir.filePath(QStringLiteral("runtime/kestrola.socket"));
        ASSERT_TRUE(waitFor([&] { return QFile::exists(socket); }, 10000))
            << "no socket at " << socket.toStdString() << ": "
            << first.readAllStandardError().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running);
        // Only its owner may reach the socket.
        EXPECT_EQ(QFileInfo(socket).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());

        const auto panel = [&] {
            return withTray ? popupOf(pid) : managedWindowOf(pid, QStringLiteral("Kestrola"));
        };
        if (withTray) {
            // Launching with accessibility opens the panel; Escape closes it.
            if (waitFor([&] { return panel().has_value(); }, 15000)) {
                ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                            {QStringLiteral("key"), QStringLiteral("Escape")}),
                          0);
            }
        } else {
            ASSERT_TRUE(waitFor([&] { return panel().has_value(); }, 15000))
                << "no panel window at start without a tray";
            EXPECT_FALSE(popupOf(pid));
            const std::uint32_t closed = panel()->id;
            closeWindow(closed); // its close button
            // Gone from the window manager's list too before the next start, as when a user
            // closes it.
            ASSERT_TRUE(waitFor([&] { return !listedByWindowManager(closed); }, 15000))
                << describe(windowsOf(pid));
        }
        ASSERT_TRUE(waitFor([&] { return !panel(); }, 15000)) << describe(windowsOf(pid));

        std::optional<ClientWindow> opened;
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            const ProgramRun second = runKestrola({}, home.environment());
            EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
            EXPECT_EQ(second.out,
                      QStringLiteral("Kestrola is already running; its panel is open.\n"));
            EXPECT_TRUE(second.err.isEmpty()) << second.err.toStdString();
            ASSERT_TRUE(waitFor([&] { return panel().has_value(); }, 15000))
                << describe(windowsOf(pid)) << first.readAllStandardError().toStdString();
            if (opened) {
                // Another start while the panel is open leaves that same window where it is:
                // what must not happen is after a wait.
                QTest::qWait(300);
                ASSERT_TRUE(panel());
                EXPECT_EQ(panel()->id, opened->id);
                EXPECT_EQ(panel()->geometry, opened->geometry);
            } else if (!withTray) {
                // Where the user moved it.
                const QRect before = panel()->geometry;
                ASSERT_EQ(
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("windowmove"), QString::number(panel()->id),
                                       QStringLiteral("40"), QStringLiteral("60")}),
                    0);
                ASSERT_TRUE(waitFor([&] { return panel() && panel()->geometry != before; }, 15000));
            }
            opened = panel();
        }

        // A stop signal ends it normally.
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(first.waitForFinished(10000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);

        // And the next start is allowed again, over the socket the first one left.
        QProcess third;
        third.setProcessEnvironment(home.environment());
        startKestrola(third, {});
        ASSERT_TRUE(third.waitForStarted());
        QTest::qWait(800); // what must not happen is after a wait: it does not end by itself
        EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
        third.terminate();
        EXPECT_TRUE(third.waitForFinished(10000));
    }
}

TEST_F(TrayTest, ASecondKestrolaSaysSoWhenTheFirstDoesNotAnswer) {
    // An instance that holds the lock but is stuck: it never listens, or listens and never
    // answers.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening);
        PrivateHome home;
        InstanceLock held(home.dir.filePath(QStringLiteral("runtime/kestrola.lock")));
        ASSERT_EQ(held.acquire(), std::nullopt);
        QLocalServer silent;
        if (listening) {
            ASSERT_TRUE(
                silent.listen(home.dir.filePath(QStringLiteral("runtime/kestrola.socket"))));
        }
        const ProgramRun second = runKestrola({}, home.environment());
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, QStringLiteral("kestrola: Kestrola is already running but did not "
                                             "answer within 3 seconds; it may be stuck.\n"));
        EXPECT_TRUE(second.out.isEmpty());
    }
}

TEST_F(TrayTest, AFolderWhereTheLockGoesIsNamedInOneLine) {
    PrivateHome home;
    ASSERT_TRUE(QDir(home.dir.path()).mkpath(QStringLiteral("runtime/kestrola.lock")));
    const ProgramRun run = runKestrola({}, home.environment());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("kestrola: the instance lock ") +
                           home.dir.filePath(QStringLiteral("runtime/kestrola.lock")) +
                           QStringLiteral(" is a folder; remove it and start Kestrola again\n"));
}

TEST_F(TrayTest, WithoutADisplayItSaysSoInOneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "kestrola: no X display (DISPLAY is not set); Kestrola needs a desktop session.\n"},
        {":9999",
         "kestrola: cannot reach the X display :9999; Kestrola needs a desktop session.\n"},
    };
    for (const auto& [display, message] : cases) {
        SCOPED_TRACE(display);
        PrivateHome home;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        const ProgramRun run = runKestrola({}, env, 10000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QString::fromUtf8(message));
    }
}

} // namespace
} // namespace kestrola::test
