#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace kestrola::cli {

// An option of a command: a flag (`--scores`) or one that takes a value (`--threshold T`, also
// written `--threshold=T`).
struct Option {
    const char* name;                // with its dashes
    const char* valueName = nullptr; // the value's placeholder in the help; none for a flag
    const char* needs = nullptr;     // what the value must be: "a value from 0 to 1"
    const char* help = "";           // one line
};

class Arguments;

// One sub-command of the `kestrola` program, declared once: parsing, usage errors and both kinds
// of help (`kestrola help NAME`, `kestrola NAME --help`) all come from this.
struct Command {
    const char* name;      // "" for the program started with no command: the tray application
    const char* arguments; // what follows the name on the usage line
    const char* help;      // one line
    std::vector<Option> options = {};
    int operands = 0;            // how many operands it takes at most
    const char* needs = nullptr; // what its first operand is, when it cannot do without one
    int (*run)(const Arguments&) = nullptr;
};

// What the parser read for one command. `--help` and the usage errors never get this far: a
// command's run function sees only options it declared, and at least the operands it needs.
// Operands and values keep the bytes they were given, since a file name need not be valid text.
class Arguments {
public:
    const Command& command() const { return *command_; }

    bool isSet(const char* option) const;
    // The value given last, if the option was given.
    std::optional<QByteArray> value(const char* option) const;
    std::optional<QString> text(const char* option) const;

    const std::vector<QByteArray>& operands() const { return operands_; }
    std::optional<QString> operand(std::size_t index) const;

    // Usage errors in the parser's own words: "--key needs a key code from 0 to 65535, not 'x'",
    // and "present needs the ID of … (usage: kestrola present ID [--maximize])".
    int badValue(const char* option, const QString& value) const;
    int missingOperand() const;

private:
    explicit Arguments(const Command& command)
        : command_(&command) {}
    friend int runCommand(const Command& command, int argc, char** argv);

    const Command* command_;
    std::vector<std::pair<const Option*, QByteArray>> values_; // in the order given
    std::vector<QByteArray> operands_;
};

// Every command, in the order `kestrola --help` lists them. A new command is one more entry.
const std::vector<Command>& commands();

// Parses the arguments that follow a command's name, then prints its help or a usage error, or
// runs it. Gives the exit code.
int runCommand(const Command& command, int argc, char** argv);

// The commands that need only the sound and Qt Core (listen, detect, teach), in their order in
// the list: the lean `kestrola` program runs these itself.
const std::vector<Command>& audioCommands();

// Parses argv[1] and runs the matching command. With no sub-command it runs the tray application.
int main(int argc, char** argv);

// The `kestrola` program. It runs an audio command itself, so that detecting snaps loads no
// desktop library, and hands every other command line to the desktop program (the whole of
// Kestrola) by executing it in its own place: same process, same arguments.
int launch(int argc, char** argv);
// The desktop program's main: main() above, started by launch().
int desktopMain(int argc, char** argv);
// Names the launcher's own path for the desktop program it executes, which takes it out of its
// environment.
inline constexpr const char* programVariable = "KESTROLA_PROGRAM";
// Tells the desktop program that the launcher, not the user, set OPENBLAS_NUM_THREADS: it takes
// both out of its environment again, so that the commands it starts do not inherit them.
inline constexpr const char* blasThreadsVariable = "KESTROLA_BLAS_THREADS";
// The `kestrola` program the user ran (the launcher's path), for an entry that starts it again.
QString programPath();

// The parser's own pieces, shared by the command list and the launcher.
bool isHelpName(const QByteArray& argument); // --help or -h
QString usageLine(const Command& command);   // "kestrola detect [--threshold T] … FILE"
void printCommandHelp(const Command& command);
void print(FILE* out, const QString& text); // in the locale's encoding
// Output that could not be written is a failure, whatever the command answered.
int checkedOutput(int code);

// Prints "kestrola: <message>" on stderr and gives the exit code for bad usage (2).
int usageError(const QString& message);

// Prints "kestrola: <message>" on stderr and gives the exit code for a failure while running (1).
int failure(const QString& message);

} // namespace kestrola::cli
