/*
 * Reads the words after a command's name against that command's own option table, then prints
 * help, reports a usage error or calls its run function. runCommand() drives this: it fills an
 * Arguments object, whose values point back at the Option entries they matched, and the run
 * function then asks that object by option name or operand index. Help goes to stdout and errors
 * to stderr.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrola::cli {

bool isHelpName(const QByteArray& argument) {
    return argument == "--help" || argument == "-h";
}

void print(FILE* out, const QString& text) {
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

QString usageLine(const Command& command) {
    QString line = QStringLiteral("kestrola");
    // An empty part adds no blank, so the tray entry, with both parts empty, gives plain
    // "kestrola". Neither part may be null.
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
    // Both texts go in with one arg() call, so a "%2" typed by the user inside the message is not
    // filled in.
    return usageError(QStringLiteral("%1 (usage: %2)").arg(message, usageLine(command)));
}

void printCommandHelp(const Command& command) {
    // The one line of the command list, as a sentence of its own.
    QString summary = QString::fromUtf8(command.help);
    // The help text must not be empty, since its first character is changed in place.
    summary[0] = summary[0].toUpper();
    QString text = QStringLiteral("usage: %1\n\n%2.\n\n").arg(usageLine(command), summary);
    std::vector<std::pair<QString, QString>> rows;
    for (const Option& o : command.options) {
        rows.emplace_back(o.valueName ? QStringLiteral("%1 %2").arg(o.name, o.valueName)
                                      : QString::fromUtf8(o.name),
                          QString::fromUtf8(o.help));
    }
    rows.emplace_back(QStringLiteral("-h, --help"), QStringLiteral("print this help"));
    // For `send` the widest left side is "-h, --help" with 10 characters, so "--key N" is padded
    // from 7 to 10 and the descriptions start after 2 + 10 + 3 = 15 columns.
    qsizetype width = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.first.size());
    }
    for (const auto& [left, right] : rows) {
        text += QStringLiteral("  %1   %2\n").arg(left.leftJustified(width), right);
    }
    print(stdout, text);
}

// Matches the whole name, dashes included, with no abbreviations. The pointer leads into
// command.options, so it is good only as long as the command is.
static const Option* findOption(const Command& command, const QByteArray& name) {
    for (const Option& o : command.options) {
        if (name == o.name) {
            return &o;
        }
    }
    return nullptr;
}

bool Arguments::isSet(const char* option) const {
    // A flag is stored with an empty value, so being set means having an entry, not having text.
    return value(option).has_value();
}

std::optional<QByteArray> Arguments::value(const char* option) const {
    // values_ keeps repeats, so searching from the back makes `--key 1 --key 2` give 2.
    for (auto it = values_.crbegin(); it != values_.crend(); ++it) {
        if (std::strcmp(it->first->name, option) == 0) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<QString> Arguments::text(const char* option) const {
    const std::optional<QByteArray> bytes = value(option);
    // Bytes that are not valid text in the locale do not survive this; value() gives them
    // unchanged.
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
        // A lone "-" is an operand, and after "--" so is every word: `parse -- -x` has the operand
        // "-x".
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
        if (isHelpName(arg)) {
            help = true;
            continue;
        }
        // Only the first "=" splits, so `--key=a=b` gives the value "a=b" and `--key=` an empty
        // one.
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
            // The next word is taken whatever it looks like, so `--key -5` gives "-5", and in
            // `--key --help` the second word is a value and asks for no help.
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
    // Only a command with `needs` must have an operand; the others may run with none. An operand
    // given as "" counts as present here, so the run function has to check for that itself.
    if (command.needs && arguments.operands_.empty()) {
        return arguments.missingOperand();
    }
    return command.run(arguments);
}

// Output that could not be written (a full disk, a file system gone read-only) is a failure,
// whatever the command itself answered.
int checkedOutput(int code) {
    // Cleared so that an old error is not given as the reason. If only an earlier write failed,
    // the flush succeeds, ferror() still tells, and the message has no reason.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return code;
    }
    const int error = errno;
    std::fprintf(stderr, "kestrola: cannot write the output%s%s\n", error ? ": " : "",
                 error ? std::strerror(error) : "");
    // A command's own failure code is kept: 2 stays 2, and only 0 becomes 1.
    return code == 0 ? 1 : code;
}

} // namespace kestrola::cli
