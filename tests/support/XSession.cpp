/*
 * Runs the processes of an X test session: an Xvfb server, whose display number comes back through
 * a pipe, and optionally openbox, which counts as ready only once it has managed a probe window.
 * XServer holds the server process; XSession adds the window manager and the environment changes.
 * The order is fixed: the server must report its display before DISPLAY can be set, and DISPLAY
 * must be set before openbox is spawned, since openbox finds its server through it. Processes are
 * started by spawnWith and ended by terminate, which also reaps them.
 */
#include "support/XSession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

// Xlib defines macros (Status, Bool) that clash with Qt headers: include it after them.
#include "support/XProperty.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// POSIX leaves this declaration to the program. Handing it to the spawn gives a child the
// environment as it stands at that moment.
extern char** environ;

namespace kestrola::test {

namespace {

// Looks `program` up on PATH and returns its pid, or -1. The caller owns the child and has to reap
// it with terminate.
pid_t spawnWith(const QString& program, const QStringList& arguments, int keepFd,
                const QByteArray& output = "/dev/null") {
    // argv points into these arrays, so they must stay alive and unchanged until posix_spawnp has
    // returned.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) {
        storage.push_back(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order they were added, so this must follow the opening of 1: stderr
    // then shares stdout's open file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    (void)keepFd; // inherited: it is not close-on-exec
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, and `pid` has no defined value after a
    // failure.
    return rc == 0 ? pid : -1;
}

// An EWMH window manager names a window of its own in this root property. An empty property counts
// as no manager.
bool windowManagerRunning(Display* dpy) {
    const auto check =
        windowProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return check && check->size() == 1;
}

// Maps a small window and waits until the window manager has taken it (WM_STATE set), mapping it
// again now and then in case the request fell into the manager's start-up.
bool probeWindowManaged(Display* dpy, qint64 timeoutMs) {
    // A new window starts unmapped, so the manager hears of it only from the loop below. A timeout
    // of zero or less skips the loop and gives false.
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    QElapsedTimer timer;
    timer.start();
    // Makes the first pass map at once: 0 - (-1000) is 1000, above the 500 ms between attempts.
    qint64 lastMap = -1000;
    bool managed = false;
    while (!managed && timer.elapsed() < timeoutMs) {
        if (timer.elapsed() - lastMap >= 500) {
            // Mapping a mapped window does nothing, so it is unmapped first to make the server
            // send the manager a new request.
            XUnmapWindow(dpy, probe);
            XMapWindow(dpy, probe);
            XSync(dpy, False);
            lastMap = timer.elapsed();
        }
        const auto state = windowProperty(dpy, probe, "WM_STATE", AnyPropertyType, 2);
        managed = state && !state->empty();
        if (!managed) {
            QThread::msleep(20);
        }
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return managed;
}

} // namespace

pid_t spawnQuiet(const QString& program, const QStringList& arguments) {
    return spawnWith(program, arguments, -1);
}

pid_t spawnLogged(const QString& program, const QStringList& arguments, const QString& logPath) {
    return spawnWith(program, arguments, -1, logPath.toLocal8Bit());
}

void terminate(pid_t pid, int timeoutMs) {
    // -1 stands for no process here, and kill() with 0 or -1 would signal a whole process group or
    // every process it may reach.
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because it was reaped
        // elsewhere.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return;
        }
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QString XServer::start(const QStringList& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return QStringLiteral("pipe failed");
    }
    // Xvfb inherits the write end and writes its display number there, then a newline. Our own
    // copy is closed right after, so that a server that dies early gives end of file instead of a
    // wait for the full ten seconds.
    pid_ = spawnWith(QStringLiteral("Xvfb"),
                     QStringList{QStringLiteral("-displayfd"), QString::number(fds[1]),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                         arguments,
                     fds[1]);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return QStringLiteral("Xvfb cannot be started (is the xvfb package installed?)");
    }
    QByteArray number;
    pollfd pfd{fds[0], POLLIN, 0};
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // End of file also wakes poll(); read() then returns 0 and the loop ends.
        if (::poll(&pfd, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, n);
            // The number may come in pieces; the newline tells that it is whole. "99\n" becomes
            // display ":99".
            if (number.contains('\n')) {
                break;
            }
        }
    }
    ::close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        stop();
        return QStringLiteral("Xvfb did not report a display");
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return {};
}

void XServer::freeze() {
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0) {
        frozen_ = true;
    }
}

void XServer::stop() {
    // A stopped process does not act on SIGTERM until it is continued, so without this terminate
    // would wait out its timeout and resort to SIGKILL.
    if (frozen_) {
        ::kill(pid_, SIGCONT);
        frozen_ = false;
    }
    terminate(pid_);
    pid_ = -1;
    display_.clear();
}

XSession::~XSession() {
    stop();
}

QString XSession::start(bool windowManager, const QString& screen,
                        const QStringList& serverArguments) {
    // With -noreset the server keeps its state when its last client disconnects. A failure here
    // returns before the environment has been touched.
    if (QString error = xvfb_.start(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                screen, QStringLiteral("-noreset")} +
                                    serverArguments);
        !error.isEmpty()) {
        return error;
    }
    display_ = xvfb_.display();
    environment_.set("DISPLAY", display_.toLocal8Bit());
    // An X session: the program must not take a Wayland session the test runs in for its own.
    environment_.unset("WAYLAND_DISPLAY");
    environment_.unset("XDG_SESSION_TYPE");
    if (windowManager) {
        if (QString error = startWindowManager(); !error.isEmpty()) {
            // Takes down the server and restores the environment too, so a failed start leaves
            // nothing running.
            stop();
            return error;
        }
    }
    return {};
}

// Cleans up only its own connection on failure; start() then stops openbox through wm_.
QString XSession::startWindowManager() {
    wm_ = spawnQuiet(QStringLiteral("openbox"), {});
    if (wm_ < 0) {
        return QStringLiteral("openbox cannot be started (is the openbox package installed?)");
    }
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy) {
        return QStringLiteral("cannot open the test display");
    }
    // One clock for both waits: if openbox announces itself after 3 s, the probe has 7 s left.
    QElapsedTimer timer;
    timer.start();
    bool running = false;
    while (!(running = windowManagerRunning(dpy)) && timer.elapsed() < 10000) {
        QThread::msleep(20);
    }
    // openbox announces itself before it handles map requests; a window mapped in between is never
    // managed. Ready means a probe window of ours has been managed.
    const bool managing = running && probeWindowManaged(dpy, 10000 - timer.elapsed());
    XCloseDisplay(dpy);
    if (!running) {
        return QStringLiteral("openbox did not start managing the display");
    }
    return managing ? QString() : QStringLiteral("openbox did not manage a test window");
}

// The window manager goes first, while its display still exists.
void XSession::stop() {
    terminate(wm_);
    wm_ = -1;
    xvfb_.stop();
    environment_.restore();
    display_.clear();
}

} // namespace kestrola::test
