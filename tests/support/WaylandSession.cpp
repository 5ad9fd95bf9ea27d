#include "support/WaylandSession.h"

#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kestrola::test {

namespace {

// Whether a compositor accepts connections on the socket at `path`.
bool accepts(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// sway refuses to run as root: it then runs as "nobody", which must own the runtime folder.
constexpr uid_t nobody = 65534;

} // namespace

WaylandSession::~WaylandSession() {
    stop();
}

QString WaylandSession::start(Compositor compositor) {
    runtime_ = std::make_unique<QTemporaryDir>();
    compositorRuntime_ = std::make_unique<QTemporaryDir>();
    if (!runtime_->isValid() || !compositorRuntime_->isValid()) {
        return QStringLiteral("no temporary folder for the Wayland runtime");
    }
    // The compositor's sockets are in a folder of its own (sway's user must own it), which the
    // clients reach by the socket's full path in WAYLAND_DISPLAY: their own runtime folder is
    // theirs.
    const QString dir = compositorRuntime_->path();
    socket_ = QStringLiteral("wayland-test");
    const QString log = dir + QStringLiteral("/compositor.log");
    environment_.set("XDG_RUNTIME_DIR", dir.toLocal8Bit()); // the compositor's, until it started
    environment_.set("XDG_SESSION_TYPE", "wayland");
    environment_.unset("WAYLAND_DISPLAY");
    environment_.unset("DISPLAY");
    environment_.unset("SWAYSOCK");
    if (compositor == Compositor::sway) {
        const QString config = dir + QStringLiteral("/sway.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("xwayland disable\nfocus_on_window_activation focus\n") < 0) {
            return QStringLiteral("cannot write the sway configuration");
        }
        file.close();
        environment_.set("WLR_BACKENDS", "headless");
        environment_.set("WLR_LIBINPUT_NO_DEVICES", "1");
        environment_.set("WLR_RENDERER", "pixman");
        QStringList command{QStringLiteral("sway"), QStringLiteral("-c"), config};
        if (::geteuid() == 0) {
            if (::chown(dir.toLocal8Bit().constData(), nobody, nobody) != 0) {
                return QStringLiteral("cannot hand the runtime folder to nobody");
            }
            command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")} +
                      command;
            command.prepend(QStringLiteral("setpriv"));
        }
        pid_ = spawnLogged(command.takeFirst(), command, log);
    } else {
        pid_ = spawnLogged(QStringLiteral("weston"),
                           {QStringLiteral("--backend=headless-backend.so"),
                            QStringLiteral("--socket=") + socket_, QStringLiteral("--idle-time=0"),
                            QStringLiteral("--no-config")},
                           log);
    }
    if (pid_ < 0) {
        return QStringLiteral("the compositor cannot be started (are sway and weston installed?)");
    }
    // sway names its socket itself: the first wayland-N it can take in the new folder.
    QElapsedTimer timer;
    timer.start();
    const QStringList candidates =
        compositor == Compositor::sway
            ? QStringList{QStringLiteral("wayland-0"), QStringLiteral("wayland-1")}
            : QStringList{socket_};
    QString found;
    while (found.isEmpty() && timer.elapsed() < 15000) {
        for (const QString& name : candidates) {
            if (accepts(dir + QLatin1Char('/') + name)) {
                found = name;
                break;
            }
        }
        if (found.isEmpty()) {
            QThread::msleep(20);
        }
    }
    if (found.isEmpty()) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        const QString output = QString::fromLocal8Bit(file.readAll().right(600));
        stop();
        return QStringLiteral("the compositor did not open its socket: ") + output;
    }
    socket_ = dir + QLatin1Char('/') + found;
    environment_.set("XDG_RUNTIME_DIR", runtime_->path().toLocal8Bit());
    environment_.set("WAYLAND_DISPLAY", socket_.toLocal8Bit());
    // sway's own socket, for swaymsg, opens beside it.
    while (compositor == Compositor::sway && timer.elapsed() < 15000) {
        // A socket is a system file to QDir.
        const QStringList ipc =
            QDir(dir).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (!ipc.isEmpty() && accepts(dir + QLatin1Char('/') + ipc.front())) {
            environment_.set("SWAYSOCK", (dir + QLatin1Char('/') + ipc.front()).toLocal8Bit());
            return {};
        }
        QThread::msleep(20);
    }
    if (compositor == Compositor::sway) {
        stop();
        return QStringLiteral("sway did not open its IPC socket");
    }
    return {};
}

void WaylandSession::stop() {
    terminate(pid_);
    pid_ = -1;
    environment_.restore();
    runtime_.reset();
    compositorRuntime_.reset();
}

} // namespace kestrola::test
