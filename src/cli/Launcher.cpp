// The lean `kestrola` program: the audio commands in this process, everything else in the
// desktop program, which it executes in its own place.
#include "cli/Commands.h"

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrola::cli {

namespace {

std::string thisExecutable() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length))
                      : std::string();
}

// The desktop program: beside this one in the build tree, else where the install puts it
// relative to the program folder (KESTROLA_DESKTOP_PROGRAM, e.g. ../libexec/kestrola/…).
std::string desktopProgram(const std::string& self) {
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string beside = folder + "kestrola-desktop";
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return folder + KESTROLA_DESKTOP_PROGRAM;
}

} // namespace

int launch(int argc, char** argv) {
    if (argc >= 2) {
        const QByteArray name(argv[1]);
        for (const Command& command : audioCommands()) {
            if (name == command.name)
                return checkedOutput(runCommand(command, argc - 2, argv + 2));
        }
    }
    const std::string self = thisExecutable();
    if (self.empty())
        return failure(QStringLiteral("cannot find the program's own file: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const std::string desktop = desktopProgram(self);
    setenv(programVariable, self.c_str(), 1);
    // The speech recogniser's maths library (OpenBLAS, under sphinxbase) starts a thread per
    // core as it loads, and they spin before they sleep: about 0.3 s of system time at every
    // start, for matrices far too small to share out. It reads its thread count from the
    // environment when it loads, before the desktop program's main, so the count is set here,
    // unless the user chose one.
    const bool setBlasThreads = !std::getenv("OPENBLAS_NUM_THREADS");
    if (setBlasThreads) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        setenv(blasThreadsVariable, "1", 1);
    }
    execv(desktop.c_str(), argv);
    const int error = errno;
    unsetenv(programVariable);
    if (setBlasThreads) {
        unsetenv("OPENBLAS_NUM_THREADS");
        unsetenv(blasThreadsVariable);
    }
    return failure(QStringLiteral("cannot start %1: %2")
                       .arg(QString::fromLocal8Bit(desktop.c_str()),
                            QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace kestrola::cli
