// Every command of the `kestrola` program answers the same way: exit code 2 for bad usage only,
// 1 for anything that fails while running, and failure lines that start with the program's name.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

constexpr int usage = 2;
constexpr int failure = 1;

struct Case {
    QStringList arguments;
    int exitCode;
    QString says; // the start of the one line on standard error, after "kestrola: "
    // Where the run differs from a session without a display or a sound server.
    QString display = {};
    bool outputLost = false;
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString applications = dir.filePath(QStringLiteral("data/applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/org.test.Thing.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Thing\nExec=true\n");
    }

    QProcessEnvironment environment(const QString& display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("none")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (display.isEmpty()) {
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

    QTemporaryDir dir;
};

TEST_F(CommandLineTest, ExitCodesAndFailureLinesAgreeAcrossCommands) {
    const QString missingFile = dir.filePath(QStringLiteral("missing.wav"));
    const Case cases[] = {
        // Bad usage.
        {{"bogus"}, usage, "unknown command 'bogus'"},
        {{"--verbose"}, usage, "unknown command '--verbose'"},
        {{"present"}, usage, "present needs the ID of an application"},
        {{"present", "a", "b"}, usage, "present: unexpected argument 'b'"},
        {{"close", "--maximize", "a"}, usage, "close: unexpected argument '--maximize'"},
        {{"send"}, usage, "send needs a hotkey label"},
        {{"send", "--key", "x"}, usage, "--key needs a key code"},
        {{"send", "no such hotkey"}, usage, "unknown hotkey 'no such hotkey'"},
        {{"parse"}, usage, "parse needs a phrase"},
        {{"apps", "extra"}, usage, "apps takes no arguments"},
        {{"detect"}, usage, "detect needs an audio file"},
        {{"listen", "--threshold", "2"}, usage, "--threshold needs a value from 0 to 1"},
        // Failures while running: no display, no keyboard, no microphone, nothing installed
        // under the ID, no file.
        {{}, failure, "no X display (DISPLAY is not set)"},
        {{}, failure, "cannot reach the X display :9999", ":9999"},
        {{"present", "org.test.Thing.desktop"}, failure, "no X display: DISPLAY is not set"},
        {{"present", "org.test.Thing.desktop"},
         failure,
         "cannot reach the X display :9999",
         ":9999"},
        {{"close", "org.test.Thing.desktop"}, failure, "no X display: DISPLAY is not set"},
        {{"present", "org.test.Missing.desktop"},
         failure,
         "no installed application has the ID 'org.test.Missing.desktop'"},
        {{"close", "org.test.Missing.desktop"},
         failure,
         "no installed application has the ID 'org.test.Missing.desktop'"},
        {{"send", "--key", "8"}, failure, "Keyboard unavailable."},
        {{"listen"}, failure, ""}, // whatever the sound layer says about the missing server
        {{"detect", missingFile}, failure, "cannot read audio file '" + missingFile + "'"},
        // Output that is lost.
        {{"apps"}, failure, "cannot write the output", {}, true},
        {{"parse", "Open Thing"}, failure, "cannot write the output", {}, true},
        {{"detect", "--help"}, failure, "cannot write the output", {}, true},
        {{"--help"}, failure, "cannot write the output", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(QLatin1Char(' ')) + QStringLiteral(" DISPLAY=") + c.display)
                         .toStdString());
        QProcess p;
        p.setProcessEnvironment(environment(c.display));
        if (c.outputLost) {
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        }
        p.start(QStringLiteral(KESTROLA_BINARY), c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("kestrola: ") + c.says)) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        EXPECT_TRUE(err.endsWith(QLatin1Char('\n')));
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

} // namespace
} // namespace kestrola
