// The tray application on a real X server: a click on the icon in a real system tray toggles the
// panel, and the `kestrola` program runs once per user and stops cleanly on SIGTERM.

#include "ControllerTestSupport.h"

#include "support/XSession.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace kestrola::test {
namespace {

// A private home with its own configuration and runtime folders.
struct PrivateHome {
    PrivateHome() {
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        // No sound server is needed; make sure none is started or reached by accident.
        env.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-server")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The program picks X11 for its own windows; it must not rely on the test's choice.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }
    QTemporaryDir dir;
};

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

    Controller& c = controller();
    c.applicationDidFinishLaunching(); // opens the panel: accessibility is granted
    panel->close();
    ASSERT_TRUE(waitFor([&] { return !c.statusItem()->geometry().isEmpty(); }));
    QTest::qWait(300); // let the tray lay the icon out
    const QPoint centre = c.statusItem()->geometry().center();
    const QStringList click = {QStringLiteral("mousemove"), QString::number(centre.x()),
                               QString::number(centre.y()), QStringLiteral("click"),
                               QStringLiteral("1")};
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), click), 0);
    EXPECT_TRUE(waitFor([&] { return panel->shown; }, 5000));
    EXPECT_EQ(panel->opens, 2);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(waitFor([&] { return !panel->shown; }, 5000));
}

TEST_F(TrayTest, ASecondKestrolaRefusesToStart) {
    PrivateHome home;
    QProcess first;
    first.setProcessEnvironment(home.environment());
    first.start(QStringLiteral(KESTROLA_BINARY), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = home.dir.filePath(QStringLiteral("runtime/kestrola.lock"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(lock); }))
        << "no lock at " << lock.toStdString();
    QTest::qWait(500);
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(home.environment());
    second.start(QStringLiteral(KESTROLA_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()),
              QStringLiteral("kestrola: Kestrola is already running.\n"));

    // A stop signal ends it normally.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // And the next start is allowed again.
    QProcess third;
    third.setProcessEnvironment(home.environment());
    third.start(QStringLiteral(KESTROLA_BINARY), {});
    ASSERT_TRUE(third.waitForStarted());
    QTest::qWait(800);
    EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
    third.terminate();
    EXPECT_TRUE(third.waitForFinished(10000));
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
        QProcess kestrola;
        kestrola.setProcessEnvironment(env);
        kestrola.start(QStringLiteral(KESTROLA_BINARY), {});
        ASSERT_TRUE(kestrola.waitForFinished(10000));
        EXPECT_EQ(kestrola.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kestrola.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(kestrola.readAllStandardError()),
                  QString::fromUtf8(message));
    }
}

} // namespace
} // namespace kestrola::test
