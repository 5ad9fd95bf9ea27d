/*
 * Prepares a private home and a tint2 tray for a program under test, and observes that program's
 * windows from outside over the X protocol. The home has to stay in place while the tray host is
 * in use, because tint2's log is kept there. Window queries share no state: each opens its own
 * connection, takes a snapshot and closes it, so callers poll to see a change. windowsOf collects
 * the windows of one process, and the popup, managed window and tray icon lookups filter its
 * result. A failed connection looks the same as finding nothing.
 */
#include "KestrolaProgram.h"

#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrola::test {

PrivateHome::PrivateHome() {
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    // Owner-only access (0700) is what the XDG rules demand of a runtime directory, and Qt checks
    // for it.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts from the test's own environment, so that values such as DISPLAY and PATH carry over, then
// replaces or removes what would tie the program to the real desktop.
QProcessEnvironment PrivateHome::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // No sound server is needed; make sure none is started or reached by accident.
    env.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-server")));
    // Keeps the program off the desktop's session bus. The usual fallback socket lies in
    // XDG_RUNTIME_DIR, which is private here as well.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The program picks X11 for its own windows; it must not rely on the test's choice.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The platform's own look: no desktop theme, no palette of our own.
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    env.remove(QStringLiteral("KESTROLA_PALETTE"));
    return env;
}

// The leading "config" must match the XDG_CONFIG_HOME set in environment(). The path is only
// composed; the file need not exist yet.
QString PrivateHome::settingsPath() const {
    return dir.filePath(QStringLiteral("config/kestrola/settings.json"));
}

// Returns as soon as tint2 is spawned, before there is a tray; waitUntilReady() does the waiting.
TrayHost::TrayHost(const PrivateHome& home) {
    // tint2 writes its configuration under the home folder.
    environment_.set("HOME", home.dir.path().toLocal8Bit());
    environment_.set("XDG_CONFIG_HOME", home.dir.filePath(QStringLiteral("config")).toLocal8Bit());
    log_ = home.dir.filePath(QStringLiteral("tint2.log"));
    pid_ = spawnLogged(QStringLiteral("tint2"), {}, log_);
}

// Polls for a tray and starts tint2 again when it exits or takes more than 10 s. With a timeout of
// 25000, a tint2 that runs without providing a tray is replaced shortly after 10 s and again
// shortly after 20 s.
bool TrayHost::waitUntilReady(int timeoutMs) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer attempt;
    attempt.start();
    while (total.elapsed() < timeoutMs) {
        if (trayRunning()) {
            return true;
        }
        // waitpid with WNOHANG returns the pid once the child has exited, and reaps it, so that
        // pid must not be signalled afterwards. The test for pid_ <= 0 comes first because waitpid
        // would take such a value to mean a group of children or any child.
        const bool gone = pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (gone || attempt.elapsed() > 10000) {
            if (!gone) {
                terminate(pid_);
            }
            QFile log(log_);
            if (log.open(QIODevice::Append)) {
                log.write(gone ? "-- tint2 exited; started again\n"
                               : "-- no tray after 10 s; tint2 started again\n");
            }
            log.close();
            pid_ = spawnLogged(QStringLiteral("tint2"), {}, log_);
            attempt.restart();
        }
        QTest::qWait(50);
    }
    // A last look, since the tray may have appeared during the final wait.
    return trayRunning();
}

std::string TrayHost::log() const {
    QFile file(log_);
    if (!file.open(QIODevice::ReadOnly)) {
        return "(no tint2 output)";
    }
    QStringList kept;
    for (const QString& line : QString::fromLocal8Bit(file.readAll()).split(u'\n')) {
        // Its search for launcher entries and icons is most of what it prints.
        if (!line.contains(QLatin1String("Could not open file")) &&
            !line.contains(QLatin1String("icon"), Qt::CaseInsensitive)) {
            kept << line;
        }
    }
    return "tint2 printed:\n" +
           kept.mid(std::max<qsizetype>(0, kept.size() - 30)).join(u'\n').toStdString();
}

TrayHost::~TrayHost() {
    if (pid_ > 0) {
        terminate(pid_);
    }
}

namespace {

// Owns one X connection for the length of a query. xcb_connect returns an object even on failure,
// so the destructor can always disconnect, but ok() must be checked before anything else is used.
struct Connection {
    Connection()
        : c(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return !xcb_connection_has_error(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

    // The 0 asks the server to create a missing atom, so a name nobody has used yet still gives a
    // valid atom, and reading that property then simply finds nothing.
    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return r ? r->atom : XCB_ATOM_NONE;
    }

    // Reads a list of 32-bit values. The limit of 1024 counts 4-byte units, while the reply's
    // length is in bytes, hence the division: 12 bytes give 3 values. A missing property or one of
    // another type gives an empty list.
    std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t property,
                                         xcb_atom_t type) const {
        std::vector<std::uint32_t> values;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr),
            &std::free);
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
            values.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
        }
        return values;
    }

    QString text(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr),
            &std::free);
        if (!r || r->format != 8) {
            return {};
        }
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                 xcb_get_property_value_length(r.get()));
    }

    std::vector<xcb_window_t> children(xcb_window_t w) const {
        std::vector<xcb_window_t> list;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* first = xcb_query_tree_children(tree.get());
            list.assign(first, first + xcb_query_tree_children_length(tree.get()));
        }
        return list;
    }

    // X reports a position relative to the parent, so the window's origin is translated to root
    // coordinates: an icon at (4, 2) in a panel at (0, 740) gives (4, 742). Empty if the window
    // vanishes before both replies are in.
    std::optional<QRect> geometry(xcb_window_t w) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root(), 0, 0),
                                            nullptr),
            &std::free);
        if (!g || !at) {
            return std::nullopt;
        }
        return QRect(at->dst_x, at->dst_y, g->width, g->height);
    }

    xcb_connection_t* c;
};

} // namespace

// Returns 0 when no window is active as well as when the property cannot be read.
std::uint32_t activeWindow() {
    Connection x;
    if (!x.ok()) {
        return 0;
    }
    const std::vector<std::uint32_t> active =
        x.cardinals(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.empty() ? 0 : active.front();
}

// Walks the whole window tree, because a window manager may put a client inside a frame and a tray
// embeds its icons, so neither need be a child of the root. X lists children from bottom to top
// and the walk takes from the back, so top-level windows come out topmost first.
std::vector<ClientWindow> windowsOf(qint64 pid) {
    std::vector<ClientWindow> found;
    Connection x;
    if (!x.ok()) {
        return found;
    }
    const xcb_window_t root = x.root();
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    const xcb_atom_t typeAtom = x.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t tooltipType = x.atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    const xcb_atom_t nameAtom = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const std::vector<std::uint32_t> clients =
        x.cardinals(root, x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);

    std::vector<std::pair<xcb_window_t, xcb_window_t>> pending; // (window, parent)
    for (const xcb_window_t child : x.children(root)) {
        pending.emplace_back(child, root);
    }
    while (!pending.empty()) {
        const auto [w, parent] = pending.back();
        pending.pop_back();
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr),
            &std::free);
        // A window that is not viewable has no viewable descendants, so the whole branch can be
        // dropped. A null reply means the window has gone since it was listed.
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        // Children are queued before the owner check: a frame belongs to the window manager, yet
        // the client inside it may be the one wanted.
        for (const xcb_window_t child : x.children(w)) {
            pending.emplace_back(child, w);
        }
        const std::vector<std::uint32_t> owner = x.cardinals(w, pidAtom, XCB_ATOM_CARDINAL);
        if (owner.size() != 1 || owner[0] != static_cast<std::uint32_t>(pid)) {
            continue;
        }
        const std::optional<QRect> geometry = x.geometry(w);
        if (!geometry) {
            continue;
        }
        const std::vector<std::uint32_t> types = x.cardinals(w, typeAtom, XCB_ATOM_ATOM);
        ClientWindow window;
        window.id = w;
        window.geometry = *geometry;
        window.overrideRedirect = a->override_redirect != 0;
        window.managed = std::find(clients.begin(), clients.end(), w) != clients.end();
        window.topLevel = parent == root;
        window.tooltip = std::find(types.begin(), types.end(), tooltipType) != types.end();
        window.title = x.text(w, nameAtom, utf8);
        found.push_back(window);
    }
    return found;
}

// One line per window for failure messages, such as 0x1a00003 "Settings" 300x200+10+20 managed.
std::string describe(const std::vector<ClientWindow>& windows) {
    std::string text;
    for (const ClientWindow& w : windows) {
        const QRect& g = w.geometry;
        text += QStringLiteral("0x%1 \"%2\" %3x%4+%5+%6%7%8%9%10\n")
                    .arg(w.id, 0, 16)
                    .arg(w.title)
                    .arg(g.width())
                    .arg(g.height())
                    .arg(g.x())
                    .arg(g.y())
                    .arg(w.topLevel ? QStringLiteral(" top-level") : QString())
                    .arg(w.managed ? QStringLiteral(" managed") : QString())
                    .arg(w.overrideRedirect ? QStringLiteral(" override-redirect") : QString())
                    .arg(w.tooltip ? QStringLiteral(" tooltip") : QString())
                    .toStdString();
    }
    return text;
}

// Tooltips are excluded because they too can be top-level and override-redirect.
std::optional<ClientWindow> popupOf(qint64 pid) {
    for (const ClientWindow& w : windowsOf(pid)) {
        if (w.topLevel && w.overrideRedirect && !w.tooltip) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<ClientWindow> managedWindowOf(qint64 pid, const QString& title) {
    for (const ClientWindow& w : windowsOf(pid)) {
        if (w.managed && w.title == title) {
            return w;
        }
    }
    return std::nullopt;
}

// An embedded icon sits inside the tray's window and is missing from the client list; that second
// test keeps out the program's framed windows.
std::optional<ClientWindow> trayIconOf(qint64 pid) {
    for (const ClientWindow& w : windowsOf(pid)) {
        if (!w.topLevel && !w.managed && !w.geometry.isEmpty()) {
            return w;
        }
    }
    return std::nullopt;
}

// A tray announces itself by owning this selection for screen 0. Any tray counts, not just the
// tint2 started here.
bool trayRunning() {
    Connection x;
    if (!x.ok()) {
        return false;
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(
            x.c, xcb_get_selection_owner(x.c, x.atom("_NET_SYSTEM_TRAY_S0")), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Asks the window manager to close the window, by a message to the root as its protocol requires.
// The program can still react or refuse, and the window may be open when this returns, so callers
// have to wait for it to go.
void closeWindow(std::uint32_t window) {
    Connection x;
    if (!x.ok()) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // from a pager or the like: the user asked
    // Checked, so the request has reached the server before the connection closes.
    std::free(
        xcb_request_check(x.c, xcb_send_event_checked(x.c, 0, x.root(),
                                                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                          XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                                      reinterpret_cast<const char*>(&event))));
}

// Unlike windowsOf, this does not require the window to be viewable.
bool listedByWindowManager(std::uint32_t window) {
    Connection x;
    if (!x.ok()) {
        return false;
    }
    const std::vector<std::uint32_t> clients =
        x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

std::optional<QRect> workArea() {
    Connection x;
    if (!x.ok()) {
        return std::nullopt;
    }
    const std::vector<std::uint32_t> area =
        x.cardinals(x.root(), x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    // The property holds x, y, width and height for each desktop in turn; the first four values,
    // those of the first desktop, are used. 0, 0, 1280, 770, 0, 0, 1280, 770 gives a 1280x770 area
    // at the origin.
    if (area.size() < 4) {
        return std::nullopt;
    }
    return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                 static_cast<int>(area[3]));
}

} // namespace kestrola::test
