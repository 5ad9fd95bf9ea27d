// GIO's headers come first: they use names that Qt defines as macros.
#include <gio/gdesktopappinfo.h>

#include "platform/linux/WaylandWindows.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioWorkspace.h"
#include "platform/linux/OwnProcesses.h"
#include "platform/linux/WaylandConnection.h"
#include "platform/linux/WaylandToplevels.h"

#include "logging/Logging.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <wayland-client.h>
#include <wayland-xdg-activation-v1.h>

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace kestrola::platform {

using namespace std::chrono_literals;

namespace {

using procfs::environmentValue;
using procfs::processEnded;

// The compositor answers from its event loop at once; a look at the window list is short.
constexpr auto requestLimit = 1s;
// How long a launch waits for the entry's first window, and how often it looks.
constexpr auto startLimit = 8s;
constexpr auto startLookGap = 100ms;
// How often a maximise request looks whether it was done.
constexpr auto maximizeLookGap = 20ms;

// Lets a unique_ptr own one GObject reference. unique_ptr skips its deleter when it holds null, so
// g_object_unref is not reached for a failed constructor call.
struct GObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, GObjectFree>;

// Copies the text, so GIO keeps its own string. Null becomes an empty QString, which callers
// detect with isEmpty().
QString fromGio(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// The compositor socket a process speaks to, as libwayland finds it: WAYLAND_DISPLAY (by default
// "wayland-0"), relative to XDG_RUNTIME_DIR unless it is a path.
QString waylandSocket(const QByteArray& display, const QByteArray& runtimeDir) {
    const QString name =
        display.isEmpty() ? QStringLiteral("wayland-0") : QFile::decodeName(display);
    // With runtimeDir "/run/user/1000", the display "wayland-1" becomes
    // "/run/user/1000/wayland-1". A display given as that full path is returned as it stands, so
    // both spellings compare equal.
    if (name.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(name);
    }
    return QDir::cleanPath(QFile::decodeName(runtimeDir) + QLatin1Char('/') + name);
}

// Whether the process's windows would be on this program's compositor.
bool onOurCompositor(ProcessId pid) {
    const std::optional<QByteArray> display = environmentValue(pid, "WAYLAND_DISPLAY");
    const std::optional<QByteArray> runtimeDir = environmentValue(pid, "XDG_RUNTIME_DIR");
    // The process counts as being elsewhere when either value is not available. The "wayland-0"
    // default therefore serves a variable that is present but empty, and this program's own when
    // it is unset, since qgetenv gives an empty array for that.
    if (!display || !runtimeDir) {
        return false;
    }
    return waylandSocket(*display, *runtimeDir) ==
           waylandSocket(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_RUNTIME_DIR"));
}

// The user's processes on this program's compositor, this program left out.
std::vector<ProcessId> ownProcesses() {
    std::vector<ProcessId> pids = procfs::ownProcesses();
    // The cheap comparison with our own pid comes first, so this program's environment is not
    // looked up.
    std::erase_if(pids, [](ProcessId pid) { return pid == ::getpid() || !onOurCompositor(pid); });
    return pids;
}

// What windows of an entry call themselves: its ID without ".desktop", and its StartupWMClass.
QStringList entryAppIds(const QString& id, const QString& path) {
    QStringList ids;
    QString base = id;
    if (base.endsWith(QLatin1String(".desktop"))) {
        // ".desktop" is 8 characters long: "org.example.Editor.desktop" becomes
        // "org.example.Editor".
        base.chop(8);
    }
    // The ID is added unconditionally and first: the list is never empty, and launch() relies on
    // that when it takes front() for the activation token.
    ids.append(base);
    // Null when the file cannot be loaded as an entry; the ID alone is then returned.
    const AppInfo info(g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()));
    if (info) {
        if (const QString wmClass = fromGio(g_desktop_app_info_get_startup_wm_class(info.get()));
            !wmClass.isEmpty()) {
            ids.append(wmClass);
        }
    }
    return ids;
}

// The ID that the standard folders give the file, or its bare file name where they give none.
QString idOfEntryAt(const QString& path) {
    return DesktopEntries::desktopFileId(path, DesktopEntries::standardFolders())
        .value_or(QFileInfo(path).fileName());
}

// The toplevels of the application whose app IDs are given.
std::vector<WaylandToplevels::Toplevel> windowsOf(const WaylandToplevels& list,
                                                  const QStringList& appIds) {
    // Returns copies in the list's order, so they stay usable after the list is refreshed, and
    // front() is the first matching window the list holds.
    std::vector<WaylandToplevels::Toplevel> own;
    for (const WaylandToplevels::Toplevel& t : list.toplevels()) {
        if (!t.closed && WaylandWindows::matches(t.appId, appIds)) {
            own.push_back(t);
        }
    }
    return own;
}

// libwayland calls this while events are dispatched. The string belongs to the event, so it is
// copied into the QByteArray that activationToken() passed as data.
void onActivationToken(void* data, xdg_activation_token_v1*, const char* token) {
    *static_cast<QByteArray*>(data) = token;
}

// Has static storage because libwayland keeps the pointer to the listener rather than a copy.
const xdg_activation_token_v1_listener activationTokenListener = {onActivationToken};

// A token that lets the application about to be launched take the focus, where the compositor
// hands them out (xdg_activation_v1); empty where it does not.
QByteArray activationToken(const QString& appId) {
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(requestLimit);
    if (!connection) {
        return {};
    }
    auto* activation =
        static_cast<xdg_activation_v1*>(connection->bind(xdg_activation_v1_interface, 1));
    // Null means the interface could not be bound; the launch then goes ahead without a token.
    if (activation == nullptr) {
        return {};
    }
    // Declared before the request because its address is the listener's data; it must stay alive
    // until the request is destroyed.
    QByteArray token;
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    // The listener has to be in place before the round trip below dispatches the answer, or the
    // token would be dropped.
    xdg_activation_token_v1_add_listener(request, &activationTokenListener, &token);
    xdg_activation_token_v1_set_app_id(request, appId.toUtf8().constData());
    // Commit asks for the token with what was set so far, so the app ID has to be set before it.
    xdg_activation_token_v1_commit(request);
    // The token is expected to arrive during this round trip. If none does, the result stays
    // empty, which launch() treats as having no token.
    connection->roundtrip(requestLimit);
    // Both objects are destroyed while the connection still exists; it goes when this function
    // returns.
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    connection->flush();
    return token;
}

// The windows of one application, seen through a toplevel list that this object owns. Questions
// first refresh the list and then filter it by app ID, while requests go straight to the list. A
// WindowId is the toplevel's id, which holds for this list's lifetime only, so it must not be
// carried over to another object.
class WaylandProcessWindows : public ProcessWindows {
public:
    WaylandProcessWindows(std::unique_ptr<WaylandToplevels> list, QStringList appIds,
                          std::chrono::milliseconds limit)
        : list_(std::move(list))
        , appIds_(std::move(appIds))
        , limit_(limit) {}

    // Nothing when the activated window belongs to another application, since current() holds this
    // application's windows only.
    std::optional<WindowId> focusedWindow() override {
        for (const auto& t : current()) {
            if (t.activated) {
                return t.id;
            }
        }
        return std::nullopt;
    }
    std::optional<WindowId> mainWindow() override {
        const auto own = current();
        if (own.empty()) {
            return std::nullopt;
        }
        // Toplevel carries no mark for a main window, so the first one in the list's order stands
        // for it.
        return own.front().id;
    }
    // An application without windows gives an empty vector; this never returns nullopt.
    std::optional<std::vector<WindowId>> windows() override {
        std::vector<WindowId> ids;
        for (const auto& t : current()) {
            ids.push_back(t.id);
        }
        return ids;
    }
    // Nothing when the window is closed, gone or not one of this application's, as find() sees
    // none of those.
    std::optional<bool> isMinimized(WindowId window) override {
        const auto t = find(window);
        return t ? std::optional<bool>(t->minimized) : std::nullopt;
    }
    // The result says whether the request was made. The new state shows only in a later
    // isMinimized().
    bool setMinimized(WindowId window, bool minimized) override {
        return list_->setMinimized(window, minimized);
    }
    std::optional<bool> isFullScreen(WindowId window) override {
        const auto t = find(window);
        return t ? std::optional<bool>(t->fullscreen) : std::nullopt;
    }
    // Wayland tells no client where another's window is, nor lets it place one.
    std::optional<QPointF> position(WindowId) override { return std::nullopt; }
    std::optional<QSizeF> size(WindowId) override { return std::nullopt; }
    bool setPosition(WindowId, QPointF) override { return false; }
    bool setSize(WindowId, QSizeF) override { return false; }
    std::optional<bool> maximize(WindowId window) override {
        // A missing window gives false and one that is maximised already gives true; no request is
        // sent in either case.
        if (const auto t = find(window); !t || t->maximized) {
            return t.has_value();
        }
        if (!list_->setMaximized(window)) {
            return false;
        }
        // The application redraws at its new size before the compositor reports the state.
        const auto until = std::chrono::steady_clock::now() + limit_;
        // Each find() refreshes the list, so the loop sees the state as soon as the compositor
        // reports it. A window that disappears meanwhile ends the wait with false. With a limit of
        // 200 ms there are at most about ten looks.
        while (std::chrono::steady_clock::now() < until) {
            if (const auto t = find(window); !t || t->maximized) {
                return t.has_value();
            }
            // Blocks the calling thread between looks.
            std::this_thread::sleep_for(maximizeLookGap);
        }
        return false;
    }
    // Any window can be asked to close; none says beforehand whether it will.
    CloseButton closeButton(WindowId window) override {
        return find(window) ? CloseButton::unknown : CloseButton::missing;
    }
    bool pressClose(WindowId window) override { return list_->close(window); }
    std::optional<bool> isOpen(WindowId window) override {
        // Does not go through find(), which ignores a failed refresh: here "no answer" must stay
        // distinct from "closed".
        if (!list_->refresh()) {
            return std::nullopt;
        }
        for (const auto& t : list_->toplevels()) {
            if (t.id == window) {
                return !t.closed;
            }
        }
        // A window that is no longer listed has gone.
        return false;
    }

private:
    std::vector<WaylandToplevels::Toplevel> current() {
        // The result is ignored on purpose of the callers' answers: after a failed refresh they
        // work from what the list holds.
        list_->refresh();
        return windowsOf(*list_, appIds_);
    }
    // Returns a copy, because current() builds a temporary vector that ends with the loop.
    std::optional<WaylandToplevels::Toplevel> find(WindowId window) {
        for (const auto& t : current()) {
            if (t.id == window) {
                return t;
            }
        }
        return std::nullopt;
    }

    // Keeps the connection open for as long as this object lives, and with it the meaning of the
    // window ids.
    std::unique_ptr<WaylandToplevels> list_;
    QStringList appIds_;
    // Bounds the wait in maximize().
    std::chrono::milliseconds limit_;
};

} // namespace

bool WaylandWindows::isTrusted() {
    // No permission is asked for; the answer is simply whether the toplevel list is there to be
    // used.
    return WaylandToplevels::offered(requestLimit);
}

std::unique_ptr<ProcessWindows> WaylandWindows::forProcess(ProcessId pid,
                                                           std::chrono::milliseconds limit) {
    std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(limit);
    if (!list) {
        return nullptr;
    }
    // The app IDs are read once, here. A process that yields none still gets an object, but one
    // that finds no windows, since matches() is false for an empty list.
    return std::make_unique<WaylandProcessWindows>(std::move(list), appIdsOf(pid), limit);
}

// Gathers names from two sources. A process launched from the entry org.example.Editor.desktop and
// running /usr/bin/editor gives "org.example.Editor", then the entry's StartupWMClass if it has
// one, then "editor".
QStringList WaylandWindows::appIdsOf(ProcessId pid) {
    QStringList ids;
    if (const auto path = environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE");
        path && !path->isEmpty()) {
        const QString file = QFile::decodeName(*path);
        ids = entryAppIds(idOfEntryAt(file), file);
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // The link target is empty when /proc does not let us read it; the entry's names then have to
    // do.
    if (!exe.isEmpty()) {
        ids.append(QFileInfo(exe).fileName());
    }
    return ids;
}

bool WaylandWindows::matches(const QString& appId, const QStringList& appIds) {
    // An empty app ID matches nothing, so a window that has not named itself is not claimed. Case
    // is ignored: "Editor" matches "editor".
    return !appId.isEmpty() && appIds.contains(appId, Qt::CaseInsensitive);
}

std::optional<QUrl> WaylandWorkspace::applicationUrl(const QString& id) {
    if (const auto entry = GioWorkspace::findEntry(id); entry && !entry->path.isEmpty()) {
        return QUrl::fromLocalFile(entry->path);
    }
    return std::nullopt;
}

std::optional<QString> WaylandWorkspace::identifierAt(const QUrl& url) {
    // The file has to read as a desktop entry before its path is turned into an ID. A readable
    // entry may still have no ID, and launch() then falls back to the file name.
    if (!url.isLocalFile() || !DesktopEntries::read(url.toLocalFile(), {})) {
        return std::nullopt;
    }
    return DesktopEntries::desktopFileId(url.toLocalFile(), DesktopEntries::standardFolders());
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications(const QString& id) {
    const std::optional<GioWorkspace::Entry> entry = GioWorkspace::findEntry(id);
    if (!entry || entry->path.isEmpty()) {
        return {};
    }
    // Paths are compared in canonical form, so an entry reached through a symbolic link still
    // equals its target.
    const QString entryPath = QFileInfo(entry->path).canonicalFilePath();
    QString program;
    if (const AppInfo info(
            g_desktop_app_info_new_from_filename(QFile::encodeName(entry->path).constData()));
        info) {
        const QString executable = fromGio(g_app_info_get_executable(G_APP_INFO(info.get())));
        if (!executable.isEmpty()) {
            // Stays empty when the executable is not found, which turns off the program comparison
            // below.
            program = QFileInfo(QStandardPaths::findExecutable(executable)).canonicalFilePath();
        }
    }
    std::vector<RunningApplication> running;
    for (ProcessId pid : ownProcesses()) {
        if (processEnded(pid)) {
            continue;
        }
        const auto launchedFrom = environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE");
        const auto launchedPid = environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID");
        // Child processes inherit both variables, so the pid tells the launched process from its
        // children: with 4000 recorded, process 4000 matches and its child 4001 does not. Where no
        // pid is recorded, the file alone decides.
        const bool launched =
            launchedFrom &&
            QFileInfo(QFile::decodeName(*launchedFrom)).canonicalFilePath() == entryPath &&
            (!launchedPid || launchedPid->isEmpty() || launchedPid->toInt() == pid);
        // Finds copies that were started some other way, such as from a terminal.
        const bool runsProgram =
            !program.isEmpty() &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program;
        if (launched || runsProgram) {
            running.push_back({pid, QUrl::fromLocalFile(entry->path)});
        }
    }
    return running;
}

std::optional<ProcessId> WaylandWorkspace::frontmostProcess() {
    const std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(requestLimit);
    if (!list) {
        return std::nullopt;
    }
    // The iterator points into the list's own vector, so the list must stay alive and must not be
    // refreshed while active is in use.
    const auto active = std::find_if(list->toplevels().begin(), list->toplevels().end(),
                                     [](const auto& t) { return t.activated && !t.closed; });
    if (active == list->toplevels().end()) {
        return std::nullopt;
    }
    // This program is left out of ownProcesses(), so its own window being active normally gives
    // nothing. Among several copies of one application the first match is returned, as they share
    // their app IDs.
    for (ProcessId pid : ownProcesses()) {
        if (!processEnded(pid) &&
            WaylandWindows::matches(active->appId, WaylandWindows::appIdsOf(pid))) {
            return pid;
        }
    }
    return std::nullopt;
}

bool WaylandWorkspace::isActive(ProcessId pid) {
    const std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(requestLimit);
    if (!list) {
        return false;
    }
    const auto own = windowsOf(*list, WaylandWindows::appIdsOf(pid));
    // One activated window is enough, and a process without windows is not active.
    return std::any_of(own.begin(), own.end(), [](const auto& t) { return t.activated; });
}

bool WaylandWorkspace::isHidden(ProcessId pid) {
    const std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(requestLimit);
    if (!list) {
        return false;
    }
    const auto own = windowsOf(*list, WaylandWindows::appIdsOf(pid));
    // all_of is true for an empty range, so without the first test a process with no windows would
    // count as hidden.
    return !own.empty() &&
           std::all_of(own.begin(), own.end(), [](const auto& t) { return t.minimized; });
}

bool WaylandWorkspace::isTerminated(ProcessId pid) {
    return processEnded(pid);
}

void WaylandWorkspace::unhide(ProcessId pid) {
    const std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(requestLimit);
    if (!list) {
        return;
    }
    // windowsOf() returns copies, so sending requests cannot disturb this loop.
    for (const auto& t : windowsOf(*list, WaylandWindows::appIdsOf(pid))) {
        if (t.minimized) {
            list->setMinimized(t.id, false);
        }
    }
    // Waits for the compositor to answer, so the requests have been taken before the connection
    // closes on return.
    list->refresh();
}

void WaylandWorkspace::activate(ProcessId pid) {
    const std::unique_ptr<WaylandToplevels> list = WaylandToplevels::open(requestLimit);
    if (!list) {
        return;
    }
    const auto own = windowsOf(*list, WaylandWindows::appIdsOf(pid));
    if (!own.empty()) {
        // Only the first window is activated; the refresh after it lets the request arrive before
        // the connection closes.
        list->activate(own.front().id);
        list->refresh();
    }
}

// The URL is taken by value because a coroutine's reference parameter could dangle once it
// suspends.
QCoro::Task<LaunchResult> WaylandWorkspace::launch(QUrl url) {
    const QString path = url.toLocalFile();
    // Null both for a URL that is not a local file and for a file that GIO cannot load as an
    // entry.
    const AppInfo info(url.isLocalFile() ? g_desktop_app_info_new_from_filename(
                                               QFile::encodeName(path).constData())
                                         : nullptr);
    if (!info) {
        co_return LaunchResult{0, QStringLiteral("The application could not be started.")};
    }
    const QString id = identifierAt(url).value_or(QFileInfo(path).fileName());
    const QStringList appIds = entryAppIds(id, path);
    // A copy that shows a window already is brought forward rather than started again.
    for (const RunningApplication& app : runningApplications(id)) {
        // The windows are sought by the entry's app IDs. A running copy that shows none does not
        // stop the launch.
        if (const auto list = WaylandToplevels::open(requestLimit);
            list && !windowsOf(*list, appIds).empty()) {
            activate(app.pid);
            co_return LaunchResult{app.pid, std::nullopt};
        }
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    // Marks the new process with its entry, which is what runningApplications() and appIdsOf()
    // read back later.
    g_app_launch_context_setenv(context, "GIO_LAUNCHED_DESKTOP_FILE",
                                QFile::encodeName(path).constData());
    // Toolkits present the token when their first window maps, so the compositor gives it the
    // focus; older GTK reads it under its X11 name.
    if (const QByteArray token = activationToken(appIds.front()); !token.isEmpty()) {
        g_app_launch_context_setenv(context, "XDG_ACTIVATION_TOKEN", token.constData());
        g_app_launch_context_setenv(context, "DESKTOP_STARTUP_ID", token.constData());
    }
    // Stays 0 when GIO reports no process, as when the application is started over D-Bus.
    ProcessId launched = 0;
    GError* error = nullptr;
    const auto onSpawn = [](GDesktopAppInfo*, GPid pid, gpointer data) {
        *static_cast<ProcessId*>(data) = static_cast<ProcessId>(pid);
    };
    const gboolean ok =
        g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, context, G_SPAWN_SEARCH_PATH,
                                                  nullptr, nullptr, onSpawn, &launched, &error);
    g_object_unref(context);
    if (!ok) {
        // The message is copied before g_clear_error frees it.
        const QString message = error ? QString::fromUtf8(error->message)
                                      : QStringLiteral("The application could not be started.");
        g_clear_error(&error);
        co_return LaunchResult{0, message};
    }
    const QString quitEarly = QStringLiteral("“%1” quit before it opened a window.")
                                  .arg(fromGio(g_app_info_get_name(G_APP_INFO(info.get()))));
    // Makes at most 80 looks, 8 s in steps of 100 ms. Only the pauses are counted, so slow answers
    // from the compositor lengthen the wait.
    for (auto waited = 0ms; waited < startLimit; waited += startLookGap) {
        if (const auto list = WaylandToplevels::open(requestLimit);
            list && !windowsOf(*list, appIds).empty()) {
            if (launched == 0 || processEnded(launched)) {
                // Handed over to a running copy, or started by the bus.
                const std::vector<RunningApplication> running = runningApplications(id);
                // With no running copy found, the pid from the launch is kept, even if it is 0.
                launched = running.empty() ? launched : running.front().pid;
            }
            co_return LaunchResult{launched, std::nullopt, true};
        }
        // The spawned process may end after handing over to another, so this is a failure only
        // when no process of the entry is left. Without a pid there is nothing to watch, and the
        // loop runs to its limit.
        if (launched != 0 && processEnded(launched) && runningApplications(id).empty()) {
            co_return LaunchResult{0, quitEarly};
        }
        // Suspends the coroutine instead of blocking the thread, so the event loop keeps running.
        co_await QCoro::sleepFor(startLookGap);
    }
    // Running out of time is not an error: the pid is returned with false for the window that has
    // not shown.
    co_return LaunchResult{launched, std::nullopt, false};
}

QCoro::Task<std::optional<QString>> WaylandWorkspace::reopen(ProcessId pid, QUrl) {
    // An application without windows is left as it is, since activate() then does nothing.
    activate(pid);
    co_return std::nullopt;
}

} // namespace kestrola::platform
