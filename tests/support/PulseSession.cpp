/*
 * Starts a pulseaudio daemon from a script generated in a temporary folder, then talks to it
 * through the pactl and paplay programs. start() writes the script and sets the environment that
 * daemon and tools inherit, then hands over to spawn(), which restart() reuses on the same folder
 * after crash(). pid_ tells the states apart: positive while there is a server to end, -1 once it
 * has been reaped. A failed spawn() calls stop(), which drops the folder, so the next attempt has
 * to be start().
 */
#include "support/PulseSession.h"

#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace kestrola::test {

namespace {

// Both waits get the full timeout, so a call can take about twice timeoutMs, plus a second for a
// killed process. The output stays unread in p, which keeps it out of the test's own.
bool runQuiet(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(timeoutMs)) {
        return false;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Looks at least once, so a timeout of 0 still notices a child that has ended. A match also reaps
// the child; ECHILD means there is none left to wait for, which counts as ended.
bool exited(pid_t pid, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    do {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        QThread::msleep(20);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

} // namespace

PulseSession::~PulseSession() {
    stop();
}

QString PulseSession::start() {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        return QStringLiteral("cannot create a temporary folder");
    }
    const QString root = dir_->path();
    for (const char* sub : {"run", "home", "state"}) {
        QDir(root).mkpath(QString::fromLatin1(sub));
    }
    const QString socket = root + QStringLiteral("/run/native");
    QFile config(root + QStringLiteral("/test.pa"));
    if (!config.open(QIODevice::WriteOnly)) {
        return QStringLiteral("cannot write the server configuration");
    }
    // Without the loopback and the suspend/resume, an idle null sink renders seconds ahead and a
    // new capture stream hears nothing for about 2 s.
    config.write(QStringLiteral(".fail\n"
                                "load-module module-native-protocol-unix socket=%1 "
                                "auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=vsink rate=48000\n"
                                "load-module module-null-sink sink_name=vsink2 rate=48000\n"
                                "load-module module-virtual-source source_name=vmic "
                                "master=vsink.monitor\n"
                                "load-module module-loopback source=vsink.monitor sink=vsink2 "
                                "latency_msec=10 source_dont_move=true sink_dont_move=true\n"
                                "set-default-sink vsink\n"
                                "set-default-source vmic\n"
                                "suspend-sink vsink 1\n"
                                "suspend-sink vsink 0\n")
                     .arg(socket)
                     .toUtf8());
    config.close();

    // For a folder /tmp/x this is unix:/tmp/x/run/native, the socket named in the script. The
    // variables have to be set before spawn(), since the server and the pactl calls that probe it
    // inherit them.
    server_ = QStringLiteral("unix:") + socket;
    environment_.set("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    environment_.set("PULSE_RUNTIME_PATH", (root + QStringLiteral("/run")).toLocal8Bit());
    environment_.set("PULSE_STATE_PATH", (root + QStringLiteral("/state")).toLocal8Bit());
    environment_.set("PULSE_SERVER", server_.toLocal8Bit());
    environment_.set("PULSE_COOKIE", (root + QStringLiteral("/run/cookie")).toLocal8Bit());
    environment_.set("XDG_CONFIG_HOME", (root + QStringLiteral("/home/.config")).toLocal8Bit());
    environment_.unset("DISPLAY");
    environment_.unset("DBUS_SESSION_BUS_ADDRESS");
    return spawn();
}

QString PulseSession::spawn() {
    const QString root = dir_->path();
    pid_ =
        spawnQuiet(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), root + QStringLiteral("/test.pa"),
                    // Ends itself 30 s after its last client should the test die first.
                    QStringLiteral("--exit-idle-time=30"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                    QStringLiteral("--log-target=file:") + root + QStringLiteral("/pa.log")});
    if (pid_ < 0) {
        stop();
        return QStringLiteral(
            "pulseaudio cannot be started (is the pulseaudio package installed?)");
    }
    QElapsedTimer timer;
    timer.start();
    // pactl succeeds only once the server answers, which marks the end of startup. The 15 s are
    // checked between calls, so a call that hangs can overrun them by its own timeout.
    while (!pactl({QStringLiteral("info")}, 2000)) {
        const bool gone = exited(pid_, 0);
        if (gone || timer.elapsed() > 15000) {
            if (gone) {
                pid_ = -1; // already reaped; a server that hangs is ended by stop()
            }
            stop();
            return QStringLiteral("the test sound server did not come up");
        }
        QThread::msleep(50);
    }
    return {};
}

void PulseSession::crash() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so that no zombie stays; the cleared pid_ is what lets restart()
        // go ahead.
        exited(pid_, 5000);
        pid_ = -1;
    }
}

QString PulseSession::restart() {
    if (!dir_ || pid_ > 0) {
        return QStringLiteral("no crashed server to restart");
    }
    return spawn();
}

void PulseSession::stop() {
    if (pid_ > 0) {
        // Needs the environment still pointing at this server, so it comes before restore().
        // terminate() follows only if the server has not ended within 5 s.
        pactl({QStringLiteral("exit")}, 3000);
        if (!exited(pid_, 5000)) {
            terminate(pid_);
        }
        pid_ = -1;
    }
    // Harmless to repeat: after an earlier stop() there is no PID, saved variable or folder left
    // to act on.
    environment_.restore();
    server_.clear();
    dir_.reset();
}

bool PulseSession::pactl(const QStringList& arguments, int timeoutMs) const {
    return runQuiet(QStringLiteral("pactl"), arguments, timeoutMs);
}

QString PulseSession::loadModule(const QString& module, const QStringList& arguments,
                                 int timeoutMs) const {
    QProcess p;
    p.start(QStringLiteral("pactl"),
            QStringList{QStringLiteral("load-module"), module} + arguments);
    // Keeps standard output, unlike runQuiet(), because the printed index is the result: "23\n"
    // comes back as "23".
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// A sound that outlasts timeoutMs is cut off and answers false.
bool PulseSession::play(const QString& file, int timeoutMs) const {
    return runQuiet(QStringLiteral("paplay"), {file}, timeoutMs);
}

} // namespace kestrola::test
