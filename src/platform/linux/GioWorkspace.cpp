// GIO's headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <gio/gdesktopappinfo.h>

#include "platform/linux/GioWorkspace.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/OwnProcesses.h"
#include "platform/linux/X11Windows.h"

#include "logging/Logging.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <unistd.h>

namespace kestrola::platform {

namespace {

using namespace std::chrono_literals;
using procfs::environmentValue;
using procfs::ownProcesses;
using procfs::processEnded;

constexpr auto requestLimit = 300ms;
// How long a launch waits for the application's first window, looking this often.
constexpr auto startLimit = 5s;
constexpr auto startLookGap = 100ms;

struct GObjectFree {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, GObjectFree>;

QString fromGio(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

AppInfo infoForId(const QString& id) {
    return AppInfo(g_desktop_app_info_new(id.toUtf8().constData()));
}

AppInfo infoForFile(const QString& path) {
    return AppInfo(g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData()));
}

QString baseOf(const QString& id) {
    return id.endsWith(QStringLiteral(".desktop")) ? id.chopped(8) : id;
}

// ":1", ":1.0" and "unix:1" are the same display.
QString normalDisplay(QString display) {
    if (display.startsWith(QStringLiteral("unix:"))) {
        display.remove(0, 4);
    }
    if (const int dot = display.lastIndexOf(QLatin1Char('.')); dot > display.indexOf(':')) {
        display.truncate(dot);
    }
    return display;
}

bool onOurDisplay(ProcessId pid) {
    const std::optional<QByteArray> display = environmentValue(pid, "DISPLAY");
    return display && !display->isEmpty() &&
           normalDisplay(QString::fromLocal8Bit(*display)) ==
               normalDisplay(qEnvironmentVariable("DISPLAY"));
}

// Programs that start other programs: their process says nothing about which application runs.
bool isGenericLauncher(const QString& program) {
    static const std::set<QString> launchers = {
        QStringLiteral("sh"),       QStringLiteral("bash"),       QStringLiteral("dash"),
        QStringLiteral("zsh"),      QStringLiteral("env"),        QStringLiteral("flatpak"),
        QStringLiteral("snap"),     QStringLiteral("python"),     QStringLiteral("python3"),
        QStringLiteral("perl"),     QStringLiteral("java"),       QStringLiteral("wine"),
        QStringLiteral("xdg-open"), QStringLiteral("gtk-launch"), QStringLiteral("gio")};
    return launchers.count(program) != 0;
}

struct EntryFacts {
    QString path;
    QString id;
    QString base;
    QString startupWMClass;
    QString program;     // the name of the entry's program
    QString programPath; // where it is on PATH, links resolved
};

std::optional<EntryFacts> factsFor(const QString& id) {
    const AppInfo info = infoForId(id);
    if (!info) {
        return std::nullopt;
    }
    EntryFacts facts;
    facts.path = fromGio(g_desktop_app_info_get_filename(info.get()));
    facts.id = id;
    facts.base = baseOf(id);
    facts.startupWMClass = fromGio(g_desktop_app_info_get_startup_wm_class(info.get()));
    const QString executable = fromGio(g_app_info_get_executable(G_APP_INFO(info.get())));
    facts.program = QFileInfo(executable).fileName();
    if (gchar* found = g_find_program_in_path(QFile::encodeName(executable).constData())) {
        facts.programPath = QFileInfo(QFile::decodeName(found)).canonicalFilePath();
        g_free(found);
    }
    return facts;
}

bool windowMatches(const ClientWindow& w, const EntryFacts& e) {
    const QString gtk = QString::fromStdString(w.gtkApplicationId);
    const QString kde = QString::fromStdString(w.kdeDesktopFile);
    if ((!gtk.isEmpty() && gtk == e.base) || (!kde.isEmpty() && (kde == e.base || kde == e.id))) {
        return true;
    }
    const QString instance = QString::fromStdString(w.instance);
    const QString className = QString::fromStdString(w.className);
    const auto same = [&](const QString& name) {
        return !name.isEmpty() && (instance.compare(name, Qt::CaseInsensitive) == 0 ||
                                   className.compare(name, Qt::CaseInsensitive) == 0);
    };
    if (!e.startupWMClass.isEmpty()) {
        return same(e.startupWMClass);
    }
    return same(e.base) || same(e.program);
}

bool processRunsProgram(ProcessId pid, const EntryFacts& e) {
    if (e.program.isEmpty() || isGenericLauncher(e.program)) {
        return false;
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    if (!e.programPath.isEmpty() && exe == e.programPath) {
        return true;
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray first = cmdline.readAll().split('\0').value(0);
    return !first.isEmpty() && QFileInfo(QFile::decodeName(first)).fileName() == e.program;
}

std::optional<ProcessId> parentOf(ProcessId pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) S ppid ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    bool number = false;
    const ProcessId parent = fields.value(1).toInt(&number);
    return number ? std::optional<ProcessId>(parent) : std::nullopt;
}

// Whether anything the launched process started still runs: GIO records the process it
// launched in the environment, which the children of that process inherit.
bool hasLiveDescendant(ProcessId launched) {
    const QByteArray number = QByteArray::number(launched);
    for (ProcessId pid : ownProcesses()) {
        if (pid != launched && environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID") == number &&
            !processEnded(pid)) {
            return true;
        }
    }
    return false;
}

// Why GIO refuses the entry at `url`: it loads only entries whose program is on PATH.
QString whyNotLaunchable(const QUrl& url) {
    const QString file = QFileInfo(url.path()).fileName();
    GKeyFile* keys = g_key_file_new();
    const auto text = [keys](const char* key, bool localized) {
        gchar* value = localized
                           ? g_key_file_get_locale_string(keys, G_KEY_FILE_DESKTOP_GROUP, key,
                                                          nullptr, nullptr)
                           : g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
        QString result = fromGio(value);
        g_free(value);
        return result;
    };
    QString missing;
    QString name;
    if (url.isLocalFile() &&
        g_key_file_load_from_file(keys, QFile::encodeName(url.toLocalFile()).constData(),
                                  G_KEY_FILE_NONE, nullptr)) {
        name = text(G_KEY_FILE_DESKTOP_KEY_NAME, true);
        const auto absent = [](const QString& program) {
            gchar* found = g_find_program_in_path(QFile::encodeName(program).constData());
            const bool missing = found == nullptr;
            g_free(found);
            return missing;
        };
        const QString tryExec = text(G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, false);
        const QString exec = text(G_KEY_FILE_DESKTOP_KEY_EXEC, false);
        gchar** argv = nullptr;
        if (!tryExec.isEmpty() && absent(tryExec)) {
            missing = tryExec;
        } else if (!exec.isEmpty() &&
                   g_shell_parse_argv(exec.toUtf8().constData(), nullptr, &argv, nullptr)) {
            const QString program = QString::fromUtf8(argv[0]);
            g_strfreev(argv);
            if (absent(program)) {
                missing = program;
            }
        }
    }
    g_key_file_free(keys);
    if (!missing.isEmpty()) {
        return QStringLiteral("“%1” cannot be started: %2 is not installed.")
            .arg(name.isEmpty() ? file : name, missing);
    }
    return QStringLiteral("“%1” is not an application that can be opened.").arg(file);
}

} // namespace

GioWorkspace::GioWorkspace(X11Windows& windows)
    : windows_(windows) {}

std::optional<GioWorkspace::Entry> GioWorkspace::findEntry(const QString& id) {
    const AppInfo info = infoForId(id);
    if (!info) {
        return std::nullopt;
    }
    return Entry{fromGio(g_desktop_app_info_get_filename(info.get())),
                 fromGio(g_app_info_get_name(G_APP_INFO(info.get())))};
}

std::optional<QUrl> GioWorkspace::applicationUrl(const QString& id) {
    if (const std::optional<Entry> entry = findEntry(id); entry && !entry->path.isEmpty()) {
        return QUrl::fromLocalFile(entry->path);
    }
    // GIO does not load an entry whose program is missing, yet the entry is installed (the
    // catalogue lists it): finding it lets a launch say what is wrong.
    const std::vector<QString> folders = DesktopEntries::standardFolders();
    const DesktopEntries catalog(folders);
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        for (const CatalogEntry& entry : catalog.entries(*folder)) {
            if (entry.id == id) {
                return QUrl::fromLocalFile(entry.path);
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> GioWorkspace::identifierAt(const QUrl& url) {
    if (!url.isLocalFile() ||
        (!infoForFile(url.toLocalFile()) && !DesktopEntries::read(url.toLocalFile(), {}))) {
        return std::nullopt;
    }
    return DesktopEntries::desktopFileId(url.toLocalFile(), DesktopEntries::standardFolders());
}

std::vector<RunningApplication> GioWorkspace::runningApplications(const QString& id) {
    const std::optional<EntryFacts> entry = factsFor(id);
    if (!entry) {
        return {};
    }
    std::set<ProcessId> pids;
    X11WindowsSession session = windows_.session(requestLimit);
    for (const ClientWindow& w : session.describe(session.clients())) {
        if (w.pid && windowMatches(w, *entry)) {
            pids.insert(*w.pid);
        }
    }
    std::set<ProcessId> byProgram;
    for (ProcessId pid : ownProcesses()) {
        if (!pids.count(pid) && processRunsProgram(pid, *entry)) {
            byProgram.insert(pid);
        }
    }
    // A program's helpers (a browser's content processes) run the same program as its children:
    // they are part of that copy, not copies of their own.
    for (ProcessId pid : byProgram) {
        const std::optional<ProcessId> parent = parentOf(pid);
        if (!parent || (!pids.count(*parent) && !byProgram.count(*parent))) {
            pids.insert(pid);
        }
    }
    std::vector<RunningApplication> running;
    for (ProcessId pid : pids) {
        if (pid == ::getpid() || !onOurDisplay(pid) || isTerminated(pid)) {
            continue;
        }
        RunningApplication app{pid, QUrl::fromLocalFile(entry->path)};
        // Children inherit the launcher's record (a program started in a terminal carries the
        // terminal's entry), so it counts only for the process it names, or when it names none.
        const auto launchedFrom = environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE");
        const auto launchedPid = environmentValue(pid, "GIO_LAUNCHED_DESKTOP_FILE_PID");
        if (launchedFrom && !launchedFrom->isEmpty() &&
            (!launchedPid || launchedPid->isEmpty() || launchedPid->toInt() == pid)) {
            app.entryUrl = QUrl::fromLocalFile(QFile::decodeName(*launchedFrom));
        }
        running.push_back(app);
    }
    return running;
}

std::optional<ProcessId> GioWorkspace::frontmostProcess() {
    X11WindowsSession session = windows_.session(requestLimit);
    const std::optional<xcb_window_t> front = session.frontWindow();
    if (!front) {
        return std::nullopt;
    }
    return session.processesOf({*front}).front();
}

bool GioWorkspace::isActive(ProcessId pid) {
    return frontmostProcess() == pid;
}

bool GioWorkspace::isHidden(ProcessId pid) {
    X11WindowsSession session = windows_.session(requestLimit);
    const std::vector<xcb_window_t> own = session.windowsOf(pid);
    return !own.empty() && std::all_of(own.begin(), own.end(), [&](xcb_window_t w) {
        return session.hasState(w, "_NET_WM_STATE_HIDDEN") == true;
    });
}

bool GioWorkspace::isTerminated(ProcessId pid) {
    return processEnded(pid);
}

void GioWorkspace::unhide(ProcessId pid) {
    X11WindowsSession session = windows_.session(requestLimit);
    for (xcb_window_t w : session.windowsOf(pid)) {
        if (session.hasState(w, "_NET_WM_STATE_HIDDEN") == true) {
            session.restore(w);
        }
    }
}

void GioWorkspace::activate(ProcessId pid) {
    X11WindowsSession session = windows_.session(requestLimit);
    const std::vector<xcb_window_t> own = session.windowsOf(pid, true);
    const auto ordinary = std::find_if(
        own.begin(), own.end(), [&](xcb_window_t w) { return session.isOrdinary(w) == true; });
    if (ordinary != own.end()) {
        session.activate(*ordinary);
    } else if (!own.empty()) {
        session.activate(own.front());
    }
}

QCoro::Task<LaunchResult> GioWorkspace::launch(QUrl url) {
    const QString path = url.toLocalFile();
    const AppInfo info = url.isLocalFile() ? infoForFile(path) : AppInfo();
    if (!info) {
        qCInfo(logging::actions) << "Launch refused: GIO cannot open this entry";
        co_return LaunchResult{0, whyNotLaunchable(url)};
    }
    // Opening an application that already shows a window brings that window forward rather than
    // starting another copy. One without a window is started again: most programs that keep a
    // single instance then open a window in it.
    if (const std::optional<QString> id = identifierAt(url)) {
        X11WindowsSession session = windows_.session(requestLimit);
        for (const RunningApplication& app : runningApplications(*id)) {
            if (!session.windowsOf(app.pid).empty()) {
                activate(app.pid);
                co_return LaunchResult{app.pid, std::nullopt};
            }
        }
    }
    GAppLaunchContext* context = g_app_launch_context_new();
    // Lets a later look at the process tell which entry started it.
    g_app_launch_context_setenv(context, "GIO_LAUNCHED_DESKTOP_FILE",
                                QFile::encodeName(path).constData());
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
        qCInfo(logging::actions) << "Launch failed:"
                                 << (error ? g_quark_to_string(error->domain) : "no error")
                                 << (error ? error->code : 0);
        const QString message = error ? QString::fromUtf8(error->message)
                                      : QStringLiteral("The application could not be started.");
        g_clear_error(&error);
        co_return LaunchResult{0, message};
    }
    // What GIO started is not always what shows the application: a wrapper script hands over to
    // another process, and the session bus names no process at all. So the answer waits for the
    // entry's first window (a few seconds at most) and names the process that owns it.
    const QString id = identifierAt(url).value_or(QFileInfo(path).fileName());
    const QString quitEarly = QStringLiteral("“%1” quit before it opened a window.")
                                  .arg(fromGio(g_app_info_get_name(G_APP_INFO(info.get()))));
    const ProcessId started = launched;
    bool shown = false;
    for (auto waited = 0ms; waited < startLimit; waited += startLookGap) {
        X11WindowsSession session = windows_.session(requestLimit);
        if (launched != 0 && !session.windowsOf(launched).empty()) {
            shown = true;
            break;
        }
        const std::vector<RunningApplication> running = runningApplications(id);
        const auto showing =
            std::find_if(running.begin(), running.end(), [&](const RunningApplication& app) {
                return !session.windowsOf(app.pid).empty();
            });
        if (showing != running.end()) {
            launched = showing->pid;
            shown = true;
            break;
        }
        // Ended, with nothing left of it and no copy of the entry running that could still
        // answer (a single-instance program hands over to its running copy and ends).
        if (started != 0 && isTerminated(started) && running.empty() &&
            !hasLiveDescendant(started)) {
            qCInfo(logging::actions)
                << "The launched process" << started << "ended before it showed a window";
            co_return LaunchResult{0, quitEarly};
        }
        co_await QCoro::sleepFor(startLookGap);
    }
    if (launched == 0 || isTerminated(launched)) {
        // Started by the bus, or handed over, but showing nothing yet: any process of the entry
        // is better than none.
        if (const std::vector<RunningApplication> running = runningApplications(id);
            !running.empty()) {
            launched = running.front().pid;
        } else if (launched != 0 && !hasLiveDescendant(launched)) {
            qCInfo(logging::actions)
                << "The launched process" << launched << "ended before it showed a window";
            co_return LaunchResult{0, quitEarly};
        }
    }
    co_return LaunchResult{launched, std::nullopt, shown};
}

QCoro::Task<std::optional<QString>> GioWorkspace::reopen(ProcessId pid, QUrl url) {
    const AppInfo info = url.isLocalFile() ? infoForFile(url.toLocalFile()) : AppInfo();
    if (info && g_desktop_app_info_get_boolean(info.get(), "DBusActivatable")) {
        GError* error = nullptr;
        if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
            qCInfo(logging::actions) << "Reopening through D-Bus failed:"
                                     << (error ? g_quark_to_string(error->domain) : "no error")
                                     << (error ? error->code : 0);
            const QString message = error ? QString::fromUtf8(error->message)
                                          : QStringLiteral("The application could not be started.");
            g_clear_error(&error);
            co_return message;
        }
        co_return std::nullopt;
    }
    activate(pid);
    co_return std::nullopt;
}

} // namespace kestrola::platform
