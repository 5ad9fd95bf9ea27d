// `kestrola` with no command: the tray application.

#include "actions/Desktop.h"
#include "app/Controller.h"
#include "cli/Commands.h"
#include "cli/Session.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapProfileStore.h"
#include "platform/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/InstanceChannel.h"
#include "platform/linux/InstanceLock.h"
#include "platform/linux/JsonPreferencesStore.h"
#include "platform/linux/LoginShell.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/PortalAppearance.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSources.h"
#include "platform/linux/QtScreens.h"
#include "platform/linux/WaylandConnection.h"
#include "platform/linux/WaylandOverlayLayer.h"
#include "platform/linux/XcbConnection.h"
#include "ui/AboutWindow.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/Overlay.h"
#include "ui/PanelOperations.h"
#include "ui/StatusItem.h"
#include "ui/TrayMenu.h"
#include "ui/WindowRules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kestrola::cli {

namespace {

using namespace std::chrono_literals;

// How long a second start waits for the running instance to open its panel. The instance answers
// from its event loop, so anything longer than a moment means it is busy or stuck.
constexpr auto answerLimit = 3s;

// Qt gives up on a display it cannot reach by aborting with a page of advice; say it in a line.
// A server that takes the connection and never greets counts as unreachable.
bool displayReachable() {
    constexpr auto displayCheckLimit = 2s;
    return platform::XcbConnection::open({}, displayCheckLimit) != nullptr;
}

void printLine(const QString& message) {
    std::fprintf(stderr, "kestrola: %s\n", message.toLocal8Bit().constData());
}

// SIGINT and SIGTERM end the event loop normally, so the microphone is released on the way out.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void quitOnStopSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::optional<Assignment> readApplication(const QUrl& url) {
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    const QString path = url.toLocalFile();
    // An entry outside the application folders goes by its file name.
    const QString id = DesktopEntries::desktopFileId(path, DesktopEntries::standardFolders())
                           .value_or(QFileInfo(path).fileName());
    const std::optional<CatalogEntry> entry = DesktopEntries::read(path, id);
    if (!entry || entry->id.isEmpty()) {
        return std::nullopt;
    }
    return Assignment{QUrl::fromLocalFile(entry->path), entry->id, false, entry->name};
}

QString socketPath(const InstanceLock& lock) {
    return lock.folder() + QLatin1Char('/') + QLatin1String(InstanceLock::socketFileName);
}

// A second start is most often someone looking for the icon: the running instance opens its panel
// instead, as if its icon had been clicked.
int askRunningInstance(const QString& socket) {
    int qtArgc = 1;
    char name[] = "kestrola";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    if (!requestMenu(socket, answerLimit)) {
        printLine(QStringLiteral("Kestrola is already running but did not answer within %1 "
                                 "seconds; it may be stuck.")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(answerLimit).count()));
        return 1;
    }
    std::printf("Kestrola is already running; its panel is open.\n");
    return 0;
}

} // namespace

int runTray(const Arguments&) {
    const DesktopSession session = desktopSession();
    if (session == DesktopSession::wayland) {
        if (!platform::WaylandConnection::open(2s)) {
            printLine(
                QStringLiteral("cannot reach the Wayland compositor %1; Kestrola needs a "
                               "desktop session.")
                    .arg(qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"))));
            return 1;
        }
    } else if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        printLine(QStringLiteral("no X display (DISPLAY is not set); Kestrola needs a desktop "
                                 "session."));
        return 1;
    } else if (!displayReachable()) {
        printLine(QStringLiteral("cannot reach the X display %1; Kestrola needs a desktop session.")
                      .arg(qEnvironmentVariable("DISPLAY")));
        return 1;
    }
    InstanceLock lock;
    if (const std::optional<QString> refused = lock.acquire()) {
        if (!lock.heldByAnother()) {
            printLine(*refused);
            return 1;
        }
        return askRunningInstance(socketPath(lock));
    }

    // Qt's own windows live on the desktop the keyboard and window layers speak to: the X server
    // on X11 (where XWayland could tempt Qt elsewhere), the compositor on Wayland. The choice goes
    // on Qt's command line, not into the environment, which every command and application
    // launched from here inherits: their own Qt must pick its platform as usual.
    // So does the platform theme: unless the user chose one, the desktop portal's, which asks the
    // desktop for its own file chooser (FileChooser portal) and leaves everything else to the
    // theme Qt would have picked; without a portal (or the theme's plugin) file choosers are the
    // other theme's, or Qt's own.
    static char name[] = "kestrola";
    static char platformOption[] = "-platform";
    static char xcb[] = "xcb";
    static char wayland[] = "wayland";
    static char themeOption[] = "-platformtheme";
    static char portalTheme[] = "xdgdesktopportal";
    std::vector<char*> qtArgv{name};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qtArgv.insert(qtArgv.end(),
                      {platformOption, session == DesktopSession::wayland ? wayland : xcb});
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME")) {
        qtArgv.insert(qtArgv.end(), {themeOption, portalTheme});
    }
    int qtArgc = static_cast<int>(qtArgv.size());
    qtArgv.push_back(nullptr);
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("Kestrola"));
    QApplication::setDesktopFileName(QLatin1String(appId));
    QApplication::setQuitOnLastWindowClosed(false);
    // Light or dark as the desktop prefers, live, unless KESTROLA_PALETTE says.
    platform::PortalAppearance appearance;
    followColourScheme(appearance);
    quitOnStopSignals(app);

    JsonPreferencesStore store;
    if (const auto problem = store.loadProblem()) {
        printLine(*problem);
    }
    const DesktopServices sessionDesktop = desktopServices(session);
    platform::Windows& windows = *sessionDesktop.windows;
    platform::Workspace& workspace = *sessionDesktop.workspace;
    platform::QtScreens screens;
    const std::unique_ptr<platform::Keyboard> sessionKeys = sessionKeyboard(session);
    platform::Keyboard& keyboard = *sessionKeys;
    Desktop desktop(workspace, windows, screens);

    Controller::Services services;
    services.store = &store;
    services.audioInput = [](const QString& source) {
        return std::make_shared<PulseAudioInput>(source);
    };
    PulseAudioSources microphones;
    services.audioSources = &microphones;
    services.classifier = [](const AudioFormat& format) {
        return std::make_unique<SnapClassifier>(format);
    };
    services.speech = std::make_shared<PocketSphinxEngine>();
    services.keyboard = &keyboard;
    services.workspace = &workspace;
    services.desktop = &desktop;
    // Sending keys and moving other windows needs a reachable X server with XTEST and a window
    // manager that speaks EWMH, or a Wayland compositor with virtual keyboards and a
    // foreign-toplevel list.
    services.accessibility = [&windows, &keyboard] {
        return windows.isTrusted() && keyboard.createSource() != nullptr;
    };
    services.trayAvailable = &StatusItem::trayAvailable;
    services.trayIcon = &StatusItem::make;
    services.readApplication = readApplication;
    services.installedApps = [] { return Assignment::installedApps(DesktopEntries()); };
    services.commandShell = ShellCommand::shellFor(loginShell());
    const std::vector<QString> folders = DesktopEntries::standardFolders();
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        services.applicationFolders.append(*it);
    }

    // The tray icon's right-click menu, made once the windows are; it goes after the controller,
    // as the icon the controller keeps refers to it to the end.
    std::unique_ptr<TrayMenu> trayMenu;
    Controller controller(std::move(services));
    // On Wayland the box goes into the compositor's overlay layer, where it offers one: as a
    // window, a tiling compositor would place it among the others.
    std::unique_ptr<platform::WaylandOverlayLayer> overlayLayer;
    if (session == DesktopSession::wayland && platform::WaylandOverlayLayer::offered()) {
        overlayLayer = std::make_unique<platform::WaylandOverlayLayer>();
    }
    OverlayWindows overlays(controller, nullptr, overlayLayer.get());
    WindowRules windowRules(controller, {});
    // What the set-up window tells the user to fix: the same checks as the trust above.
    WindowRules::Factories factories =
        standardWindows(controller, windowRules, [&windows, &keyboard, session] {
            if (session == DesktopSession::wayland) {
                if (keyboard.createSource() == nullptr) {
                    return AccessProblem::waylandKeyboard;
                }
                return windows.isTrusted() ? AccessProblem::unknown : AccessProblem::waylandWindows;
            }
            if (keyboard.createSource() == nullptr) {
                return AccessProblem::xtest;
            }
            return windows.isTrusted() ? AccessProblem::unknown : AccessProblem::windowManager;
        });
    factories.about = [places = AboutWindow::Places{store.path(), profileStore::defaultPath()}] {
        return new AboutWindow(places);
    };
    windowRules.setFactories(std::move(factories));
    controller.setPanel(
        std::make_unique<Controls>(controller, PanelOperations::standard(controller, windowRules)));
    trayMenu =
        std::make_unique<TrayMenu>(controller, PanelOperations::standard(controller, windowRules));
    if (!StatusItem::trayAvailable()) {
        printLine(QStringLiteral("no system tray yet; the Kestrola icon appears when one starts."));
    }
    InstanceServer server;
    QObject::connect(&server, &InstanceServer::menuRequested, &controller, [&controller] {
        if (controller.statusItem()) {
            controller.showPanel();
        }
    });
    QTimer::singleShot(0, &controller, [&controller, &server, &lock, menu = trayMenu.get()] {
        controller.applicationDidFinishLaunching();
        if (auto* item = dynamic_cast<StatusItem*>(controller.statusItem())) {
            item->setMenu(menu);
        }
        // Listening starts once there is an icon and a panel to open; a start in between waits.
        if (const std::optional<QString> problem = server.listen(socketPath(lock))) {
            printLine(*problem);
        }
    });
    const int code = QApplication::exec();
    if (controller.listening()) {
        controller.pause(QStringLiteral("Listening paused"));
    }
    // The panel calls into the window rules; it goes first.
    controller.setPanel(nullptr);
    return code;
}

} // namespace kestrola::cli
