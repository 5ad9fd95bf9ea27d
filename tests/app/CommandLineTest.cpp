// Every command of the `kestrola` program answers the same way: exit code 2 for bad usage only,
// 1 for anything that fails while running, and failure lines that start with the program's name.
// Every command has its help, on standard output with exit code 0, however it is asked for.

#include "support/KestrolaRun.h"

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

// One run of the program and the result it must give. Rows that leave out the last two fields run
// without a display and with their output captured.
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
    // Installs one application in the private data folder, so commands that take an ID have a
    // known one to find. The file name, org.test.Thing.desktop, is that ID.
    void SetUp() override {
        const QString applications = dir.filePath(QStringLiteral("data/applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/org.test.Thing.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Thing\nExec=true\n");
    }

    // Starts from the real environment and then redirects or removes what would let a run see the
    // user's own files, display, sound server or session bus. Without this the failure rows would
    // depend on the machine they run on.
    QProcessEnvironment environment(const QString& display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        // A folder that is never created, which hides the applications installed system-wide. Only
        // the entry written by SetUp is left.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("none")));
        // With no bus address set, D-Bus clients commonly try a socket named bus in the runtime
        // folder. Moving that folder and removing the address below therefore belong together.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // Names a socket that doesn't exist, so connecting to the sound server fails instead of
        // reaching a real one.
        env.insert(QStringLiteral("PULSE_SERVER"),
                   QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // A value such as offscreen, inherited from whoever runs the tests, would let Qt start
        // without an X display and so defeat the rows that expect a display failure.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (display.isEmpty()) {
            // An empty argument means that the variable is absent, not that it is set to an empty
            // string.
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

    test::ProgramRun run(const QStringList& arguments, const QString& display = {},
                         bool outputLost = false) {
        // QProcess takes an output file only before the process starts, so the redirection is
        // handed over as a callback and can't be done on the returned result.
        return test::runKestrola(arguments, environment(display), 20000, [outputLost](QProcess& p) {
            if (outputLost) {
                // /dev/full can be opened like any file but fails each write with "no space left",
                // so the program only learns of the loss if it checks its writes.
                p.setStandardOutputFile(QStringLiteral("/dev/full"));
            }
        });
    }

    // Serves as the home and runtime folder and holds the config and data folders. Each test gets
    // a new one.
    QTemporaryDir dir;
};

// Commands `kestrola help` must list; whatever else it lists gets the same checks.
const QStringList commandNames = {"listen", "detect",  "apps",  "send",
                                  "parse",  "present", "close", "help"};

TEST_F(CommandLineTest, ExitCodesAndFailureLinesAgreeAcrossCommands) {
    // Never created, so detect fails when it reads it. The usage row that adds a second argument
    // still expects code 2, so the arguments have to be checked before the file is read.
    const QString missingFile = dir.filePath(QStringLiteral("missing.wav"));
    // The text in each row is matched as a prefix, so many rows stop partway through the usage
    // hint. Some rows also fix which check comes first: org.test.Missing.desktop is run without a
    // display and must still be reported as not installed, so the ID is looked up before the
    // display is needed. The rows with no arguments start the program without a command.
    const Case cases[] = {
        // Bad usage.
        {{"bogus"}, usage, "unknown command 'bogus'"},
        {{"--verbose"}, usage, "unknown command '--verbose'"},
        {{"present"}, usage, "present needs the ID of an application"},
        {{""}, usage, "unknown command ''"},
        {{"present", ""}, usage, "present needs the ID of an application"},
        {{"present", "a", "b"}, usage, "unexpected argument 'b' (usage: kestrola present ID"},
        {{"close", "--maximize", "a"}, usage, "unknown option '--maximize' (usage: kestrola close"},
        {{"send"}, usage, "send needs a hotkey label"},
        {{"send", "--key", "x"}, usage, "--key needs a key code from 0 to 65535, not 'x'"},
        {{"send", "--key"}, usage, "--key needs a key code from 0 to 65535 (usage: kestrola send"},
        {{"send", "--key", "8", "--wat"}, usage, "unknown option '--wat' (usage: kestrola send"},
        {{"send", "no such hotkey"}, usage, "unknown hotkey 'no such hotkey'"},
        {{"parse"}, usage, "parse needs a phrase"},
        {{"parse", "open", "thing"}, usage, "unexpected argument 'thing' (usage: kestrola parse"},
        {{"parse", "--short-names", "x"}, usage, "unknown option '--short-names'"},
        {{"apps", "extra"}, usage, "unexpected argument 'extra' (usage: kestrola apps)"},
        {{"apps", "-a"}, usage, "unknown option '-a' (usage: kestrola apps)"},
        {{"detect"}, usage, "detect needs an audio file (usage: kestrola detect"},
        {{"detect", "--", missingFile, "b"}, usage, "unexpected argument 'b'"},
        {{"listen", "--threshold", "2"}, usage, "--threshold needs a value from 0 to 1, not '2'"},
        {{"listen", "--threshold=x"}, usage, "--threshold needs a value from 0 to 1, not 'x'"},
        {{"listen", "--scores=yes"}, usage, "--scores takes no value (usage: kestrola listen"},
        {{"listen", "--verbose"}, usage, "unknown option '--verbose' (usage: kestrola listen"},
        {{"help", "bogus"}, usage, "unknown command 'bogus' (see kestrola --help)"},
        {{"help", "detect", "listen"}, usage, "unexpected argument 'listen'"},
        {{"help", "--all"}, usage, "unknown option '--all' (usage: kestrola help [COMMAND])"},
        {{"--version", "x"}, usage, "unexpected argument 'x' (usage: kestrola --version)"},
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
        // After "--" even "--help" is a file name.
        {{"detect", "--", "--help"}, failure, "cannot read audio file '--help'"},
        // Output that is lost.
        {{"apps"}, failure, "cannot write the output", {}, true},
        {{"parse", "Open Thing"}, failure, "cannot write the output", {}, true},
        {{"detect", "--help"}, failure, "cannot write the output", {}, true},
        {{"--help"}, failure, "cannot write the output", {}, true},
        {{"--version"}, failure, "cannot write the output", {}, true},
        {{"help", "send"}, failure, "cannot write the output", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(QLatin1Char(' ')) + QStringLiteral(" DISPLAY=") + c.display)
                         .toStdString());
        const test::ProgramRun r = run(c.arguments, c.display, c.outputLost);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kestrola: ") + c.says)) << r.err.toStdString();
        // One newline in total, and that one at the end, means a single line. A stray warning from
        // a library on standard error would fail here too.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n')));
        // A failed run must not leave partial output behind. In the rows with lost output this
        // holds by itself, as nothing is captured there.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(CommandLineTest, TheVersionIsPrintedAndTheHelpSaysHow) {
    const test::ProgramRun r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // KESTROLA_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time.
    EXPECT_EQ(r.out, QStringLiteral("kestrola " KESTROLA_VERSION "\n"));
    EXPECT_TRUE(run({QStringLiteral("--help")}).out.contains(QStringLiteral("kestrola --version")));
}

// `kestrola help` lists each command with its usage line and, on the next line, what it does.
TEST_F(CommandLineTest, EveryCommandHasItsHelpHoweverItIsAsked) {
    // The reference for the rest of the test: --help and -h must give exactly this text, and the
    // commands checked further down are read from it.
    const test::ProgramRun list = run({QStringLiteral("help")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.err.isEmpty()) << list.err.toStdString();
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("usage: kestrola [COMMAND [ARGS]]\n")));
    for (const QStringList& same : {QStringList{"--help"}, QStringList{"-h"}}) {
        const test::ProgramRun r = run(same);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, list.out) << same.join(' ').toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }
    const QStringList lines = list.out.split(QLatin1Char('\n'));
    // Finds the usage line of a command and returns the line below it, or an empty string if there
    // is none. The name must be followed by a space or the end of the line, so a longer name that
    // begins the same way doesn't match. The loop ends one line early because it reads lines[i +
    // 1].
    const auto summaryOf = [&lines](const QString& name) -> QString {
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] == QStringLiteral("  kestrola ") + name ||
                lines[i].startsWith(QStringLiteral("  kestrola ") + name + QLatin1Char(' '))) {
                return lines[i + 1].trimmed();
            }
        }
        return {};
    };
    EXPECT_TRUE(lines.contains(QStringLiteral("  kestrola"))); // the tray, with no command
    QStringList listed;
    for (const QString& line : lines) {
        // The space at the end leaves out the bare "  kestrola" entry, which has no command name.
        // After trimming, field 1 between spaces is the second word, so a line starting "
        // kestrola send " gives "send".
        if (line.startsWith(QStringLiteral("  kestrola "))) {
            listed << line.trimmed().section(QLatin1Char(' '), 1, 1);
        }
    }
    // Without this, an empty or shortened list would let the loop over listed pass while checking
    // little or nothing.
    for (const QString& name : commandNames) {
        EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " is not listed";
    }

    for (const QString& name : listed) {
        SCOPED_TRACE(name.toStdString());
        const QString summary = summaryOf(name);
        EXPECT_FALSE(summary.isEmpty()) << "listed without what it does";
        const test::ProgramRun help = run({QStringLiteral("help"), name});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        const QStringList text = help.out.split(QLatin1Char('\n'));
        // Splitting leaves an empty last element after a final newline, so three elements can mean
        // just two lines of text. The assertion also guards text[0] below.
        ASSERT_GE(text.size(), 3) << help.out.toStdString();
        const QString usageLine = text[0];
        EXPECT_TRUE(usageLine == QStringLiteral("usage: kestrola ") + name ||
                    usageLine.startsWith(QStringLiteral("usage: kestrola ") + name + ' '))
            << usageLine.toStdString();
        // The summary in the list and the one in the command's own help may differ in capitals but
        // not in wording.
        EXPECT_TRUE(help.out.contains(summary, Qt::CaseInsensitive)) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  -h, --help ")));
        // Each option the help explains is one the usage line shows.
        for (const QString& line : text.mid(1)) {
            // Matches options that have only a long form. The "  -h, --help" line begins with a
            // single dash, so the usage line need not show it. A line starting "  --key " gives
            // "--key", the part before the first space.
            if (line.startsWith(QStringLiteral("  --"))) {
                const QString option = line.trimmed().section(QLatin1Char(' '), 0, 0);
                EXPECT_TRUE(usageLine.contains(option)) << option.toStdString();
            }
        }
        // Three ways of asking, help NAME, NAME --help and NAME -h, must print the same text.
        for (const QStringList& asked : {QStringList{name, "--help"}, QStringList{name, "-h"}}) {
            const test::ProgramRun r = run(asked);
            EXPECT_EQ(r.exitCode, 0) << asked.join(' ').toStdString() << r.err.toStdString();
            EXPECT_EQ(r.out, help.out) << asked.join(' ').toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }

    // Help wins over what would otherwise be a usage error or a failure, and runs nothing.
    const QStringList winsOver[] = {
        {"send", "--key", "8", "--help"}, // no keyboard here: sending would fail
        {"listen", "--scores", "-h"},     // no sound server either
        {"detect", "--bogus", "--help"},  // an unknown option
        {"present", "--help"},            // no ID
    };
    for (const QStringList& arguments : winsOver) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const test::ProgramRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 0);
        // The start of the text is enough here to tell that this command's help came out; the loop
        // above compares the full text. Together with code 0 and an empty standard error it shows
        // that the error was not reported as well.
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("usage: kestrola ") + arguments[0] + ' '))
            << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

} // namespace
} // namespace kestrola
