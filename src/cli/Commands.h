#pragma once

#include <QString>

#include <vector>

namespace kestrola::cli {

// One sub-command of the `kestrola` program. `run` gets the arguments that follow the
// sub-command's name, creates whatever application object it needs, and returns the exit code.
struct Command {
    const char* name;
    const char* usage; // one line, shown by `kestrola --help`
    int (*run)(int argc, char** argv);
};

const std::vector<Command>& commands();

// Parses argv[1] and runs the matching command. With no sub-command it runs the tray application.
int main(int argc, char** argv);

// Prints "kestrola: <message>" on stderr and gives the exit code for bad usage (2).
int usageError(const QString& message);

} // namespace kestrola::cli
