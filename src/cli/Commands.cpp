/*
 * Holds the table of commands and picks the entry that a command line names. main() answers
 * `--help` and `--version` itself, hands any other known name to runCommand() with the words after
 * it, and starts the tray entry when there are no words. Every exit code passes through
 * checkedOutput(). In the desktop program desktopMain() comes first: it takes the launcher's
 * variables out of the environment and keeps the launcher's path for programPath().
 */
#include "cli/Commands.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace kestrola::cli {

// Each command lives in its own file; its run function is declared here. The audio commands
// (listen, detect, teach) are listed by audioCommands(), in theirs.
int runApps(const Arguments& arguments);
int runSend(const Arguments& arguments);
int runParse(const Arguments& arguments);
int runPresent(const Arguments& arguments);
int runClose(const Arguments& arguments);
int runTray(const Arguments& arguments);
int runAutostart(const Arguments& arguments);
int runTranscribe(const Arguments& arguments);

namespace {

// Declared ahead because the table below names it, while its definition needs the table through
// findCommand().
int runHelp(const Arguments& arguments);

} // namespace

const std::vector<Command>& commands() {
    // Built once, on the first call, and not changed afterwards, so the Command pointers from
    // findCommand() and the Option pointers kept in Arguments stay good until the program ends.
    static const std::vector<Command> table = [] {
        std::vector<Command> all = {
            {.name = "",
             .arguments = "",
             .help = "start Kestrola in the system tray",
             .run = runTray},
        };
        all.insert(all.end(), audioCommands().begin(), audioCommands().end());
        // An entry without `operands` takes none, so `apps x` is a usage error. `operands` alone
        // sets a maximum; `needs` makes the first one required. `send` has no `needs`, since `send
        // --key 5` is complete without a label, and its run function must cope with either form.
        all.insert(all.end(),
                   {
                       {.name = "apps",
                        .arguments = "",
                        .help = "list the installed applications, one JSON object per line",
                        .run = runApps},
                       {.name = "send",
                        .arguments = "LABEL | --key N [--flags F] [--pid P]",
                        .help = "send a hotkey to the application in front",
                        .options = {{"--key", "N", "a key code from 0 to 65535",
                                     "the virtual key code of a chord to send instead of a preset"},
                                    {"--flags", "F", "a modifier mask (decimal or 0x hex)",
                                     "the chord's modifier flags"},
                                    {"--pid", "P", "a process identifier",
                                     "send to this process instead of the application in front"}},
                        .operands = 1,
                        .run = runSend},
                       {.name = "parse",
                        .arguments = "PHRASE [--no-short-names]",
                        .help = "how a voice command reads, as JSON",
                        .options = {{"--no-short-names", nullptr, nullptr,
                                     "match whole application names only"}},
                        .operands = 1,
                        .needs = "a phrase, such as \"Open Calculator\"",
                        .run = runParse},
                       {.name = "present",
                        .arguments = "ID [--maximize]",
                        .help = "bring an application to the front",
                        .options = {{"--maximize", nullptr, nullptr,
                                     "also make its window fill the screen"}},
                        .operands = 1,
                        .needs = "the ID of an application, as kestrola apps lists them",
                        .run = runPresent},
                       {.name = "close",
                        .arguments = "ID",
                        .help = "ask an application's main window to close",
                        .operands = 1,
                        .needs = "the ID of an application, as kestrola apps lists them",
                        .run = runClose},
                       {.name = "transcribe",
                        .arguments = "FILE",
                        .help = "print the phrases a voice session hears in a recording, as JSON",
                        .operands = 1,
                        .needs = "an audio file",
                        .run = runTranscribe},
                       {.name = "autostart",
                        .arguments = "on|off|status",
                        .help = "start Kestrola at login, or not, or say which",
                        .operands = 1,
                        .needs = "on, off or status",
                        .run = runAutostart},
                       {.name = "help",
                        .arguments = "[COMMAND]",
                        .help = "print the commands, or how to use one",
                        .operands = 1,
                        .run = runHelp},
                   });
        return all;
    }();
    return table;
}

static const Command* findCommand(const QByteArray& name) {
    // The tray entry has the name "", so without this check `kestrola ""` would find it and not be
    // an unknown command.
    if (name.isEmpty()) {
        return nullptr;
    }
    const auto& all = commands();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Command& c) { return name == c.name; });
    return found == all.end() ? nullptr : &*found;
}

static int unknownCommand(const QByteArray& name) {
    return usageError(QStringLiteral("unknown command '%1' (see kestrola --help)")
                          .arg(QString::fromLocal8Bit(name)));
}

static void printProgramHelp() {
    QString text = QStringLiteral("usage: kestrola [COMMAND [ARGS]]\n\n"
                                  "With no command, Kestrola starts in the system tray.\n\n");
    for (const Command& c : commands()) {
        text += QStringLiteral("  %1\n      %2\n").arg(usageLine(c), QString::fromUtf8(c.help));
    }
    text += QStringLiteral("\nkestrola help COMMAND or kestrola COMMAND --help tells more about "
                           "one command; kestrola --version prints the version.\n");
    print(stdout, text);
}

namespace {

int runHelp(const Arguments& arguments) {
    // `kestrola help` alone prints the same as `kestrola --help`. The parser has already refused a
    // second operand.
    if (arguments.operands().empty()) {
        printProgramHelp();
        return 0;
    }
    const Command* command = findCommand(arguments.operands().front());
    if (!command) {
        return unknownCommand(arguments.operands().front());
    }
    printCommandHelp(*command);
    return 0;
}

} // namespace

static int run(int argc, char** argv) {
    if (argc < 2) {
        const auto& all = commands();
        const auto tray =
            std::find_if(all.begin(), all.end(), [](const Command& c) { return *c.name == '\0'; });
        // argv + argc with a count of 0 gives the parser no words to read, so the tray entry runs
        // with empty arguments.
        return tray == all.end() ? unknownCommand({}) : runCommand(*tray, 0, argv + argc);
    }
    const QByteArray name(argv[1]);
    // Looked at only as the first word, and what follows it is ignored; `--version` below refuses
    // further words.
    if (isHelpName(name)) {
        printProgramHelp();
        return 0;
    }
    if (name == "--version") {
        if (argc > 2) {
            return usageError(QStringLiteral("unexpected argument '%1' (usage: kestrola --version)")
                                  .arg(QString::fromLocal8Bit(argv[2])));
        }
        print(stdout, QStringLiteral("kestrola " KESTROLA_VERSION "\n"));
        return 0;
    }
    const Command* command = findCommand(name);
    if (!command) {
        return unknownCommand(name);
    }
    // Skips the program and the command name: for `kestrola close X`, argc is 3 and the parser
    // gets the one word "X".
    return runCommand(*command, argc - 2, argv + 2);
}

int main(int argc, char** argv) {
    // The check wraps the whole run, so help and version text that could not be written also
    // changes the exit code.
    return checkedOutput(run(argc, argv));
}

static QString& launcherPath() {
    static QString path;
    return path;
}

int desktopMain(int argc, char** argv) {
    if (const char* program = std::getenv(programVariable)) {
        // Copied before unsetenv(), because getenv() points into the environment itself. After
        // this the path is kept only here.
        launcherPath() = QString::fromLocal8Bit(program);
        unsetenv(programVariable); // nothing the desktop starts in turn should see it
    }
    // Only the presence of the marker counts, not its value. Without it the thread count is the
    // user's own and stays.
    if (std::getenv(blasThreadsVariable)) { // loaded by now: the user's commands keep theirs
        unsetenv("OPENBLAS_NUM_THREADS");
        unsetenv(blasThreadsVariable);
    }
    return main(argc, argv);
}

QString programPath() {
    // Used when no launcher gave its path: the running program's own file is taken instead. After
    // launch() that link would name the desktop program, which is why the launcher's path comes
    // first. An empty result is not kept, so the next call tries again.
    if (launcherPath().isEmpty())
        launcherPath() = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return launcherPath();
}

} // namespace kestrola::cli
