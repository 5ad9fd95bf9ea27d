/*
 * Writes a service file and a bus configuration into the object's folder, then runs dbus-daemon on
 * them and reads its address and PID from a pipe. callPortal() connects with that address, so it
 * depends on a successful start(). The destructor uses the same path to tell the portal to quit
 * before it ends the daemon by PID.
 */
#include "support/SessionBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace kestrola::test {

SessionBus::~SessionBus() {
    if (pid_ <= 0) {
        return;
    }
    // Has to come before SIGTERM, since the request travels over the bus that the signal ends. Its
    // error is ignored.
    callPortal(QStringLiteral("Quit"));
    ::kill(pid_, SIGTERM);
    // The daemon removes its socket as it ends; the folder goes once it has.
    const QString socket = address_.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1);
    // From unix:path=/tmp/x/dbus-a,guid=1 the socket is /tmp/x/dbus-a. The daemon forked away and
    // is no child of this process, so waitpid() could not tell when it ends; the vanished socket
    // does, for at most 5 s.
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(socket) && waited.elapsed() < 5000) {
        QThread::msleep(10);
    }
}

QString SessionBus::start(const QString& portal) {
    // mkdir() fails on a folder that exists, so a second start() on the same object gets this
    // error.
    if (!folder_.isValid() || !QDir(folder_.path()).mkdir(QStringLiteral("services"))) {
        return QStringLiteral("no folder for the session bus");
    }
    QFile service(folder_.filePath(QStringLiteral("services/portal.service")));
    QFile config(folder_.filePath(QStringLiteral("bus.conf")));
    if (!service.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly)) {
        return QStringLiteral("cannot write the session bus's configuration");
    }
    service.write("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" +
                  QFile::encodeName(portal) + "\n");
    service.close();
    // What Debian's session bus allows, on a socket of its own and with only the portal to start.
    config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                "<auth>EXTERNAL</auth><servicedir>%1/services</servicedir>"
                                "<policy context=\"default\">"
                                "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                "</busconfig>")
                     .arg(folder_.path())
                     .toUtf8());
    // Both files are closed, and so flushed, before the daemon is run to read them.
    config.close();

    // The daemon forks into the background once it listens, printing its address and PID.
    const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" +
                               QFile::encodeName(config.fileName());
    // The pipe carries one line for the address and one for the PID, in that order, and fgets()
    // takes one line each.
    FILE* daemon = ::popen(command.constData(), "r");
    char address[1024] = {};
    char pid[64] = {};
    const bool started = daemon != nullptr && std::fgets(address, sizeof address, daemon) &&
                         std::fgets(pid, sizeof pid, daemon);
    if (daemon != nullptr) {
        ::pclose(daemon);
    }
    // Text that is no number becomes 0, which the next check treats as a failed start; -1 then
    // keeps the destructor from signalling anything.
    pid_ = static_cast<pid_t>(QByteArray(pid).trimmed().toLong());
    if (!started || pid_ <= 0) {
        pid_ = -1;
        return QStringLiteral("dbus-daemon did not start (is the dbus package installed?)");
    }
    address_ = QString::fromUtf8(QByteArray(address).trimmed());
    return {};
}

QString SessionBus::callPortal(const QString& method, const QVariantList& arguments) const {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("kestrola-test"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("io.github.kestrola.FakePortal"), method);
    call.setArguments(arguments);
    // Blocks until the reply comes. Without a connection the reply is an error message too, so
    // that case needs no check of its own.
    const QDBusMessage reply = bus.call(call);
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

} // namespace kestrola::test
