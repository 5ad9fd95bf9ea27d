#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrola::cli {

// Each command lives in its own file; its run function is declared here.
int runDetect(const Arguments& arguments);
int runListen(const Arguments& arguments);
int runApps(const Arguments& arguments);
int runSend(const Arguments& arguments);
int runParse(const Arguments& arguments);
int runPresent(const Arguments& arguments);
int runClose(const Arguments& arguments);
int runTray(const Arguments& arguments);
int runAutostart(const Arguments& arguments);
int runTranscribe(const Arguments& arguments);
int runTeach(const Arguments& arguments);

namespace {

int runHelp(const Arguments& arguments);

const Option thresholdOption{"--threshold", "T", "a value from 0 to 1",
                             "the score a classifier window needs to count as a snap"};
const Option scoresOption{"--scores", nullptr, nullptr,
                          "also print every classifier window and its score"};

const Option profileOption{"--profile", "FILE", "a snap profile file",
                           "hear snaps with this profile instead of your own"};
const Option genericOption{"--generic", nullptr, nullptr,
                           "hear snaps with the general model, not your profile"};

const char* const helpNames[] = {"--help", "-h"};

} // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {.name = "", .arguments = "", .help = "start Kestrola in the system tray", .run = runTray},
        {.name = "listen",
         .arguments = "[--threshold T] [--scores] [--profile FILE | --generic]",
         .help = "print snap gestures heard by the microphone",
         .options = {thresholdOption, scoresOption, profileOption, genericOption},
         .run = runListen},
        {.name = "detect",
         .arguments = "[--threshold T] [--scores] [--profile FILE | --generic] FILE",
         .help = "print the snap gestures in a recording",
         .options = {thresholdOption, scoresOption, profileOption, genericOption},
         .operands = 1,
         .needs = "an audio file",
         .run = runDetect},
        {.name = "teach",
         .arguments = "[--room FILE] [--output FILE] FILE...",
         .help = "learn your snap from recordings of it (about ten snaps, a second apart)",
         .options = {{"--room", "FILE", "an audio file",
                      "a recording of the room as it usually is, whose sounds are no snaps"},
                     {"--output", "FILE", "a file name",
                      "write the profile here instead of as your own"}},
         .operands = 64,
         .needs = "a recording of your snaps",
         .run = runTeach},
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
         .options = {{"--no-short-names", nullptr, nullptr, "match whole application names only"}},
         .operands = 1,
         .needs = "a phrase, such as \"Open Calculator\"",
         .run = runParse},
        {.name = "present",
         .arguments = "ID [--maximize]",
         .help = "bring an application to the front",
         .options = {{"--maximize", nullptr, nullptr, "also make its window fill the screen"}},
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
    };
    return table;
}

static void print(FILE* out, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
}

int usageError(const QString& message) {
    print(stderr, QStringLiteral("kestrola: %1\n").arg(message));
    return 2;
}

int failure(const QString& message) {
    print(stderr, QStringLiteral("kestrola: %1\n").arg(message));
    return 1;
}

static QString usageLine(const Command& command) {
    QString line = QStringLiteral("kestrola");
    for (const char* part : {command.name, command.arguments}) {
        if (*part != '\0') {
            line += QLatin1Char(' ') + QString::fromUtf8(part);
        }
    }
    return line;
}

// A usage error found by the parser ends with the command's usage line, so one line says both
// what is wrong and what would be right.
static int commandUsageError(const Command& command, const QString& message) {
    return usageError(QStringLiteral("%1 (usage: %2)").arg(message, usageLine(command)));
}

static const Command* findCommand(const QByteArray& name) {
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

static void printCommandHelp(const Command& command) {
    // The one line of the command list, as a sentence of its own.
    QString summary = QString::fromUtf8(command.help);
    summary[0] = summary[0].toUpper();
    QString text = QStringLiteral("usage: %1\n\n%2.\n\n").arg(usageLine(command), summary);
    std::vector<std::pair<QString, QString>> rows;
    for (const Option& o : command.options) {
        rows.emplace_back(o.valueName ? QStringLiteral("%1 %2").arg(o.name, o.valueName)
                                      : QString::fromUtf8(o.name),
                          QString::fromUtf8(o.help));
    }
    rows.emplace_back(QStringLiteral("-h, --help"), QStringLiteral("print this help"));
    qsizetype width = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.first.size());
    }
    for (const auto& [left, right] : rows) {
        text += QStringLiteral("  %1   %2\n").arg(left.leftJustified(width), right);
    }
    print(stdout, text);
}

namespace {

int runHelp(const Arguments& arguments) {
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

static const Option* findOption(const Command& command, const QByteArray& name) {
    for (const Option& o : command.options) {
        if (name == o.name) {
            return &o;
        }
    }
    return nullptr;
}

bool Arguments::isSet(const char* option) const {
    return value(option).has_value();
}

std::optional<QByteArray> Arguments::value(const char* option) const {
    for (auto it = values_.crbegin(); it != values_.crend(); ++it) {
        if (std::strcmp(it->first->name, option) == 0) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<QString> Arguments::text(const char* option) const {
    const std::optional<QByteArray> bytes = value(option);
    return bytes ? std::optional(QString::fromLocal8Bit(*bytes)) : std::nullopt;
}

std::optional<QString> Arguments::operand(std::size_t index) const {
    if (index >= operands_.size()) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(operands_[index]);
}

int Arguments::badValue(const char* option, const QString& value) const {
    const Option* o = findOption(*command_, option);
    return usageError(QStringLiteral("%1 needs %2, not '%3'")
                          .arg(QString::fromUtf8(option),
                               QString::fromUtf8(o && o->needs ? o->needs : "a value"), value));
}

int Arguments::missingOperand() const {
    const char* needs = command_->needs ? command_->needs : "an argument";
    return commandUsageError(*command_,
                             QStringLiteral("%1 needs %2")
                                 .arg(QString::fromUtf8(command_->name), QString::fromUtf8(needs)));
}

int runCommand(const Command& command, int argc, char** argv) {
    Arguments arguments(command);
    // The first mistake is the one reported, but `--help` anywhere wins over it.
    std::optional<QString> mistake;
    const auto note = [&mistake](QString message) {
        if (!mistake) {
            mistake = std::move(message);
        }
    };
    bool help = false;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const bool isOption = !optionsEnded && arg.startsWith('-') && arg != "-";
        if (!isOption) {
            if (static_cast<int>(arguments.operands_.size()) >= command.operands) {
                note(QStringLiteral("unexpected argument '%1'").arg(QString::fromLocal8Bit(arg)));
            }
            arguments.operands_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (std::find(std::begin(helpNames), std::end(helpNames), arg) != std::end(helpNames)) {
            help = true;
            continue;
        }
        const qsizetype equals = arg.indexOf('=');
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        const Option* option = findOption(command, name);
        if (!option) {
            note(QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(arg)));
        } else if (!option->valueName) {
            if (equals < 0) {
                arguments.values_.emplace_back(option, QByteArray());
            } else {
                note(QStringLiteral("%1 takes no value").arg(QString::fromUtf8(option->name)));
            }
        } else if (equals >= 0) {
            arguments.values_.emplace_back(option, arg.mid(equals + 1));
        } else if (i + 1 < argc) {
            arguments.values_.emplace_back(option, QByteArray(argv[++i]));
        } else {
            note(QStringLiteral("%1 needs %2")
                     .arg(QString::fromUtf8(option->name),
                          QString::fromUtf8(option->needs ? option->needs : "a value")));
        }
    }
    if (help) {
        printCommandHelp(command);
        return 0;
    }
    if (mistake) {
        return commandUsageError(command, *mistake);
    }
    if (command.needs && arguments.operands_.empty()) {
        return arguments.missingOperand();
    }
    return command.run(arguments);
}

// Output that could not be written (a full disk, a file system gone read-only) is a failure,
// whatever the command itself answered.
static int checkedOutput(int code) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return code;
    }
    const int error = errno;
    std::fprintf(stderr, "kestrola: cannot write the output%s%s\n", error ? ": " : "",
                 error ? std::strerror(error) : "");
    return code == 0 ? 1 : code;
}

static int run(int argc, char** argv) {
    if (argc < 2) {
        const auto& all = commands();
        const auto tray =
            std::find_if(all.begin(), all.end(), [](const Command& c) { return *c.name == '\0'; });
        return tray == all.end() ? unknownCommand({}) : runCommand(*tray, 0, argv + argc);
    }
    const QByteArray name(argv[1]);
    if (std::find(std::begin(helpNames), std::end(helpNames), name) != std::end(helpNames)) {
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
    return runCommand(*command, argc - 2, argv + 2);
}

int main(int argc, char** argv) {
    return checkedOutput(run(argc, argv));
}

} // namespace kestrola::cli
