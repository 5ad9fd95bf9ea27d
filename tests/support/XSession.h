#pragma once

#include "support/ScopedEnvironment.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kestrola::test {

// An Xvfb of the caller's own, on a free display that Xvfb picks; DISPLAY is left alone.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }

    // Empty on success, else what went wrong. `arguments` go to Xvfb after the display options
    // ("-screen", "0", "640x480x24"; "-extension", "XTEST").
    QString start(const QStringList& arguments = {});
    void stop();
    // Makes the server stop answering, as a hung one does; stop() still ends it.
    void freeze();

    QString display() const { return display_; }

private:
    pid_t pid_ = -1;
    bool frozen_ = false;
    QString display_;
};

// A private X session for one test executable: Xvfb on a free display, and optionally an EWMH
// window manager (openbox). start() sets DISPLAY for this process and its children, and unsets
// WAYLAND_DISPLAY and XDG_SESSION_TYPE, so an X11 session is what they see; the destructor stops
// both servers and restores the environment.
class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // Empty on success, else what went wrong. `screen` is Xvfb's screen geometry ("1280x800x24");
    // `serverArguments` go to Xvfb after it ("-extension", "XTEST").
    QString start(bool windowManager = true, const QString& screen = QStringLiteral("1280x800x24"),
                  const QStringList& serverArguments = {});
    void stop();

    QString display() const { return display_; }

private:
    QString startWindowManager();

    XServer xvfb_;
    pid_t wm_ = -1;
    QString display_;
    ScopedEnvironment environment_;
};

// Starts a program with arguments, standard streams on the null device. -1 when it cannot start.
pid_t spawnQuiet(const QString& program, const QStringList& arguments);
// The same, with the program's output appended to `logPath`.
pid_t spawnLogged(const QString& program, const QStringList& arguments, const QString& logPath);
// Sends SIGTERM, waits up to `timeoutMs`, then SIGKILL; always reaps the child.
void terminate(pid_t pid, int timeoutMs = 3000);

} // namespace kestrola::test
