#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrola {

// The command library's `run`: a user command's shell script, run to its end. What the script
// does is the user's; this only starts the shell and reports how it ended.
struct ShellCommand {
    // The exit status, or why the shell could not be started.
    struct Result {
        int status = 0;
        std::optional<QString> error;
        bool started() const { return !error.has_value(); }
    };

    // Runs `script` with `/bin/zsh -c` from the home folder, with the user's own program folders
    // first in PATH and the standard streams on the null device, and gives its exit status once it
    // ends (128 + the signal number when a signal ended it, as shells report it). Never blocks the
    // calling thread, which needs an event loop. `shell` exists for tests.
    static QCoro::Task<Result> run(const QString& script,
                                   const QString& shell = QStringLiteral("/bin/zsh"));
};

} // namespace kestrola
