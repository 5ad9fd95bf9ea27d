#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

// Main of the desktop portal tests: a private session bus (dbus-daemon) that starts the stand-in
// portal (FakePortal) on the first call to org.freedesktop.portal.Desktop, then a QApplication on
// Qt's offscreen platform with the desktop portal's platform theme, which looks for the portal's
// file chooser as it starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkdir(QStringLiteral("services"))) {
        std::fprintf(stderr, "no temporary folder for the session bus\n");
        return 1;
    }
    QFile service(folder.filePath(QStringLiteral("services/portal.service")));
    QFile config(folder.filePath(QStringLiteral("bus.conf")));
    if (!service.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the session bus's configuration\n");
        return 1;
    }
    service.write("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" KESTROLA_FAKE_PORTAL
                  "\n");
    service.close();
    config.write(
        QStringLiteral(
            "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
            "<auth>EXTERNAL</auth><servicedir>%1/services</servicedir>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>")
            .arg(folder.path())
            .toUtf8());
    config.close();

    // The daemon forks into the background once it listens, printing its address and PID.
    const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" +
                               QFile::encodeName(config.fileName());
    FILE* daemon = ::popen(command.constData(), "r");
    char address[1024] = {};
    char pid[64] = {};
    const bool started = daemon != nullptr && std::fgets(address, sizeof address, daemon) &&
                         std::fgets(pid, sizeof pid, daemon);
    if (daemon != nullptr) {
        ::pclose(daemon);
    }
    const pid_t busPid = static_cast<pid_t>(QByteArray(pid).trimmed().toLong());
    if (!started || busPid <= 0) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    qunsetenv("KESTROLA_PALETTE");

    int status = 0;
    {
        QApplication app(argc, argv);
        // The theme asked the portal for its file chooser's version as it started; a call made
        // after it on the same connection is answered after it, so once this one returns the
        // theme's answer is in and only has to be handed over.
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("io.github.kestrola.FakePortal"),
                                           QStringLiteral("SetVersion"))
            << 2u);
        QCoreApplication::processEvents();
        status = RUN_ALL_TESTS();
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("io.github.kestrola.FakePortal"), QStringLiteral("Quit")));
    }
    ::kill(busPid, SIGTERM);
    return status;
}
