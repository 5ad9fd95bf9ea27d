// `kestrola present ID [--maximize]` and `kestrola close ID`: what an application gesture and a
// "Close …" voice command do, for one desktop entry, from a terminal or a script.
#include "actions/Desktop.h"
#include "cli/Commands.h"
#include "cli/Session.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/WaylandToplevels.h"
#include "platform/linux/XcbConnection.h"
#include "settings/Assignment.h"

#include <QCoroTask>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <optional>

namespace kestrola::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto displayCheckLimit = 2s;

// Prints the panel's text: on standard output for success, otherwise on standard error after
// the program's name, like every other failure line.
int report(const QString& message, bool success) {
    if (!success) {
        return failure(message);
    }
    std::printf("%s\n", message.toLocal8Bit().constData());
    return 0;
}

// What is installed is found out at run time, like a missing file: a failure, not bad usage.
QString notInstalled(const QString& id) {
    return QStringLiteral("no installed application has the ID '%1' (see kestrola apps)").arg(id);
}

std::optional<Assignment> installedApp(const QString& id) {
    for (const Assignment& app : Assignment::installedApps(DesktopEntries())) {
        if (app.bundleID == id) {
            return app;
        }
    }
    return std::nullopt;
}

// Qt ends the program when its display cannot be opened; saying so first is kinder.
std::optional<QString> displayProblem() {
    if (desktopSession() == DesktopSession::wayland) {
        if (!platform::WaylandToplevels::offered(displayCheckLimit)) {
            return QStringLiteral("this Wayland desktop does not let programs bring windows "
                                  "forward or close them (it offers no foreign-toplevel list)");
        }
        return std::nullopt;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return QStringLiteral("no X display: DISPLAY is not set");
    }
    if (!platform::XcbConnection::open({}, displayCheckLimit)) {
        return QStringLiteral("cannot reach the X display %1").arg(qEnvironmentVariable("DISPLAY"));
    }
    return std::nullopt;
}

} // namespace

int runPresent(const Arguments& arguments) {
    const QString id = *arguments.operand(0);
    if (id.isEmpty()) {
        return arguments.missingOperand();
    }
    std::optional<Assignment> app = installedApp(id);
    if (!app) {
        return report(notInstalled(id), false);
    }
    app->maximize = arguments.isSet("--maximize");
    if (const std::optional<QString> problem = displayProblem()) {
        return report(*problem, false);
    }
    const DesktopSession session = desktopSession();
    // Qt's screens are those of the desktop the windows are on.
    char name[] = "kestrola";
    char platformOption[] = "-platform";
    char wayland[] = "wayland";
    char* qtArgv[] = {name, platformOption, wayland, nullptr};
    int qtArgc =
        session == DesktopSession::wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3
                                                                                             : 1;
    if (qtArgc == 1) {
        qtArgv[1] = nullptr;
    }
    QGuiApplication qt(qtArgc, qtArgv);
    const DesktopServices services = desktopServices(session);
    platform::QtScreens screens;
    Desktop desktop(*services.workspace, *services.windows, screens);
    if (const std::optional<QString> message = QCoro::waitFor(desktop.present(*app))) {
        // A program that runs without a window (in the tray) did what it was asked.
        return report(*message, *message == Desktop::startedWithoutWindow(app->displayName()));
    }
    return report(app->displayName() + QStringLiteral(" is in front"), true);
}

int runClose(const Arguments& arguments) {
    const QString id = *arguments.operand(0);
    if (id.isEmpty()) {
        return arguments.missingOperand();
    }
    const std::optional<Assignment> app = installedApp(id);
    if (!app) {
        return report(notInstalled(id), false);
    }
    if (const std::optional<QString> problem = displayProblem()) {
        return report(*problem, false);
    }
    const DesktopServices services = desktopServices(desktopSession(), [] { return QPoint(); });
    platform::QtScreens screens;
    Desktop desktop(*services.workspace, *services.windows, screens);
    const QString message = desktop.closeWindow(*app);
    return report(message,
                  message == QStringLiteral("Sent close request to ") + app->displayName());
}

} // namespace kestrola::cli
