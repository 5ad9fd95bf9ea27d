#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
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

    // The shell that runs when the login shell is no POSIX-family shell.
    static inline const QString fallbackShell = QStringLiteral("/bin/sh");

    // The shell user commands run with, given the login shell the password database names: that
    // shell when it is one of the POSIX family (sh, dash, bash, zsh, and the Korn shells ksh,
    // ksh93 and mksh) and `runnable` says it can be run; otherwise (fish, csh, an empty or
    // relative entry, a shell that is gone) `fallbackShell`. Commands are written for a POSIX
    // shell, so a shell of another language never gets them.
    static QString shellFor(const QString& loginShell,
                            const std::function<bool(const QString&)>& runnable = isRunnable);
    // Whether `path` names an executable file.
    static bool isRunnable(const QString& path);

    // Runs `script` with `shell -c` from the home folder, with the user's own program folders
    // first in PATH and the standard streams on the null device, and gives its exit status once it
    // ends (128 + the signal number when a signal ended it, as shells report it). Never blocks the
    // calling thread, which needs an event loop.
    static QCoro::Task<Result> run(const QString& script, const QString& shell);
};

} // namespace kestrola
