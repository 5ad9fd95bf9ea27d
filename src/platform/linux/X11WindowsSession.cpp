/*
 * Reads and changes single windows by the EWMH and ICCCM conventions over a shared connection. The
 * usual path is to check usable(), look up atoms, then read a property or send a message; a server
 * that cannot answer becomes an empty value or false. The questions build on each other:
 * hasState() and setFrame() rely on frame(), and frontWindow() on isOrdinary(), hasState() and
 * declinesFocus(). A true result from a change means no more than that the request was sent or was
 * not needed.
 */
#include "platform/linux/X11WindowsSession.h"

#include "logging/Logging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrola::platform {

namespace {

// Source indication 2: the request comes from a pager or similar tool acting for the user, which
// window managers honour without focus-stealing checks.
constexpr std::uint32_t pagerSource = 2;
constexpr std::uint32_t iconicState = 3;
constexpr std::uint32_t northWestGravity = 1;

} // namespace

X11WindowsSession::X11WindowsSession(std::shared_ptr<XcbConnection> connection,
                                     std::chrono::milliseconds requestLimit)
    : connection_(std::move(connection))
    , limit_(requestLimit) {}

// Counts from the moment of the call. A method that calls it again before each request is bounded
// per question, not as a whole.
XcbConnection::Clock::time_point X11WindowsSession::deadline() const {
    return XcbConnection::Clock::now() + limit_;
}

xcb_atom_t X11WindowsSession::atom(const char* name) {
    return usable() ? connection_->atom(name, deadline()) : xcb_atom_t{XCB_ATOM_NONE};
}

bool X11WindowsSession::windowManagerRunning() {
    if (!usable()) {
        return false;
    }
    const auto check =
        connection_->cardinals(connection_->root(), atom("_NET_SUPPORTING_WM_CHECK"), deadline());
    return check && !check->empty() && (*check)[0] != XCB_WINDOW_NONE;
}

std::vector<xcb_window_t> X11WindowsSession::clients(bool stacking) {
    return usable() ? connection_->clients(stacking, deadline()) : std::vector<xcb_window_t>{};
}

std::optional<xcb_window_t> X11WindowsSession::activeWindow() {
    return usable() ? connection_->activeWindow(deadline()) : std::nullopt;
}

// The topmost visible ordinary window decides. If it declines the focus, the active window would
// not name it, so it is returned itself; otherwise the active window is the answer. With a panel
// over an editor over a terminal, the panel is skipped and just the editor is asked.
std::optional<xcb_window_t> X11WindowsSession::frontWindow() {
    std::vector<xcb_window_t> stacking = clients(true);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        // Comparing with true and false passes over windows for which either answer is missing.
        if (isOrdinary(*it) == true && hasState(*it, "_NET_WM_STATE_HIDDEN") == false) {
            if (declinesFocus(*it)) {
                return *it;
            }
            break;
        }
    }
    return activeWindow();
}

bool X11WindowsSession::declinesFocus(xcb_window_t window) {
    if (!usable()) {
        return false;
    }
    // WM_HINTS: flags, then input; bit 0 of the flags says whether input is given.
    const auto hints = connection_->cardinals(window, XCB_ATOM_WM_HINTS, deadline());
    // Flags 1 with input 0 is a window that wants no focus from the window manager. Flags 0, or a
    // property too short to hold both values, says nothing and counts as accepting it.
    if (!hints || hints->size() < 2 || ((*hints)[0] & 1u) == 0 || (*hints)[1] != 0) {
        return false;
    }
    const auto protocols = connection_->cardinals(window, atom("WM_PROTOCOLS"), deadline());
    const xcb_atom_t takeFocus = atom("WM_TAKE_FOCUS");
    // With WM_TAKE_FOCUS the window sets the focus itself when told to, so it does not count as
    // declining.
    return !protocols ||
           std::find(protocols->begin(), protocols->end(), takeFocus) == protocols->end();
}

std::vector<std::optional<ProcessId>>
X11WindowsSession::processesOf(const std::vector<xcb_window_t>& windows) {
    if (!usable()) {
        // As many empty entries as windows, because callers index the result or take its front().
        return std::vector<std::optional<ProcessId>>(windows.size());
    }
    return connection_->processesOf(windows, deadline(), ProcessLookup::declaredOrServer);
}

// Needs connection_ to be there: describe() checks usable() before each window, and this does not
// check again.
std::optional<std::string> X11WindowsSession::text(xcb_window_t window, const char* property) {
    return connection_->bytes(window, atom(property), deadline());
}

std::vector<ClientWindow> X11WindowsSession::describe(const std::vector<xcb_window_t>& windows) {
    std::vector<ClientWindow> described;
    const std::vector<std::optional<ProcessId>> pids = processesOf(windows);
    // When the server falls silent midway the result is shorter than windows, but entry i still
    // describes windows[i].
    for (std::size_t i = 0; i < windows.size() && usable(); ++i) {
        ClientWindow client;
        client.id = windows[i];
        client.pid = pids[i];
        if (const auto wmClass = connection_->bytes(windows[i], XCB_ATOM_WM_CLASS, deadline())) {
            // Two texts, each ended by a zero byte.
            const std::size_t split = wmClass->find('\0');
            // For xterm, zero, XTerm, zero the split is at 5: instance is xterm, and className
            // starts at 6 and is cut at its own zero byte to XTerm. Without a zero byte the whole
            // text is the instance and className stays empty.
            client.instance = wmClass->substr(0, split);
            if (split != std::string::npos) {
                client.className = wmClass->substr(split + 1);
                client.className.erase(
                    std::find(client.className.begin(), client.className.end(), '\0'),
                    client.className.end());
            }
        }
        client.gtkApplicationId = text(windows[i], "_GTK_APPLICATION_ID").value_or("");
        client.kdeDesktopFile = text(windows[i], "_KDE_NET_WM_DESKTOP_FILE").value_or("");
        described.push_back(std::move(client));
    }
    return described;
}

std::vector<xcb_window_t> X11WindowsSession::windowsOf(ProcessId pid, bool topmostFirst) {
    std::vector<xcb_window_t> all = clients(topmostFirst);
    if (topmostFirst) {
        // The stacking list runs from bottom to top; reversed, the topmost window comes first.
        std::reverse(all.begin(), all.end());
    }
    if (!usable()) {
        return {};
    }
    return connection_->windowsOf(pid, all, deadline(), ProcessLookup::declaredOrServer);
}

std::optional<bool> X11WindowsSession::hasState(xcb_window_t window, const char* state) {
    if (!usable()) {
        return std::nullopt;
    }
    const xcb_atom_t wanted = atom(state);
    const auto states = connection_->cardinals(window, atom("_NET_WM_STATE"), deadline());
    if (!states) {
        // A window without the property is in no special state; a vanished one is unknown.
        return frame(window) ? std::optional<bool>(false) : std::nullopt;
    }
    return std::find(states->begin(), states->end(), wanted) != states->end();
}

std::optional<bool> X11WindowsSession::isOrdinary(xcb_window_t window) {
    if (!usable()) {
        return std::nullopt;
    }
    const auto types = connection_->cardinals(window, atom("_NET_WM_WINDOW_TYPE"), deadline());
    if (!types || types->empty()) {
        return true;
    }
    const xcb_atom_t normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    // The first type listed decides, as EWMH has windows list types in order of preference:
    // utility followed by normal is not ordinary.
    return (*types)[0] == normal || (*types)[0] == dialog;
}

std::optional<QRect> X11WindowsSession::frame(xcb_window_t window) {
    if (!usable()) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection_->raw();
    // Both requests go out before either reply is awaited, which saves a round trip, and they
    // share one deadline. The client's corner is translated to the root because xcb_get_geometry()
    // reports x and y relative to the parent, which may be the window manager's frame.
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto originCookie = xcb_translate_coordinates(c, window, connection_->root(), 0, 0);
    const auto until = deadline();
    const auto g = connection_->reply<xcb_get_geometry_reply_t>(geometryCookie.sequence, until);
    const auto o =
        connection_->reply<xcb_translate_coordinates_reply_t>(originCookie.sequence, until);
    if (!g || !o) {
        return std::nullopt;
    }
    QRect client(o->dst_x, o->dst_y, g->width, g->height);
    // Left, right, top, bottom: what the window manager's frame adds around the client.
    if (const auto extents = connection_->cardinals(window, atom("_NET_FRAME_EXTENTS"), deadline());
        extents && extents->size() == 4) {
        const auto& e = *extents;
        // A client of 800 by 600 at (105, 130) with extents 5, 5, 30, 5 becomes a frame of 810 by
        // 635 at (100, 100).
        client.adjust(-static_cast<int>(e[0]), -static_cast<int>(e[2]), static_cast<int>(e[1]),
                      static_cast<int>(e[3]));
    }
    return client;
}

std::optional<std::vector<xcb_atom_t>> X11WindowsSession::allowedActions(xcb_window_t window) {
    if (!usable()) {
        return std::nullopt;
    }
    const auto actions =
        connection_->cardinals(window, atom("_NET_WM_ALLOWED_ACTIONS"), deadline());
    if (!actions) {
        // No list differs from an empty one: setFrame() goes ahead without a list but refuses when
        // the list lacks the action.
        return std::nullopt;
    }
    return std::vector<xcb_atom_t>(actions->begin(), actions->end());
}

bool X11WindowsSession::activate(xcb_window_t window) {
    if (!usable()) {
        return false;
    }
    const std::uint32_t current = activeWindow().value_or(XCB_WINDOW_NONE);
    return connection_->sendToRoot(window, atom("_NET_ACTIVE_WINDOW"),
                                   {pagerSource, XCB_CURRENT_TIME, current, 0, 0});
}

bool X11WindowsSession::restore(xcb_window_t window) {
    if (!usable()) {
        return false;
    }
    // Mapping an iconic window asks the window manager to show it again.
    xcb_map_window(connection_->raw(), window);
    return connection_->flush();
}

bool X11WindowsSession::minimize(xcb_window_t window) {
    if (!usable()) {
        return false;
    }
    // ICCCM has a client ask for this with a message; unmapping the window itself would withdraw
    // it instead.
    return connection_->sendToRoot(window, atom("WM_CHANGE_STATE"), {iconicState, 0, 0, 0, 0});
}

bool X11WindowsSession::close(xcb_window_t window) {
    if (!usable()) {
        return false;
    }
    // A window that takes part in WM_DELETE_WINDOW gets the request itself, as the window
    // manager would send it (ICCCM 4.2.8.1). Relayed through _NET_CLOSE_WINDOW, the request can
    // be lost: openbox drops client messages for a window while it still sorts out that window's
    // map and unmap events, as it does for a while after restoring and resizing it. Every other
    // window is left to the window manager, which kills its client.
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const auto protocols = connection_->cardinals(window, atom("WM_PROTOCOLS"), deadline());
    // Without the test for XCB_ATOM_NONE, a failed lookup could match a zero in the list and send
    // a message that names no protocol.
    if (deleteWindow != XCB_ATOM_NONE && protocols &&
        std::find(protocols->begin(), protocols->end(), deleteWindow) != protocols->end()) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(connection_->raw(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        return connection_->flush();
    }
    return connection_->sendToRoot(window, atom("_NET_CLOSE_WINDOW"),
                                   {XCB_CURRENT_TIME, pagerSource, 0, 0, 0});
}

std::optional<bool> X11WindowsSession::isListed(xcb_window_t window) {
    // Fetched before usable() is asked, so a server that falls silent during the fetch gives
    // nullopt and not a false claim that the window is gone.
    const std::vector<xcb_window_t> listed = clients();
    if (!usable()) {
        return std::nullopt;
    }
    return std::find(listed.begin(), listed.end(), window) != listed.end();
}

// target is the outer frame in root-window pixels. move and resize say which half of it counts;
// the other half may hold anything, which X11ProcessWindows relies on.
bool X11WindowsSession::setFrame(xcb_window_t window, const QRect& target, bool move, bool resize) {
    if (!usable()) {
        return false;
    }
    const std::optional<QRect> current = frame(window);
    if (!current) {
        return false;
    }
    // Asking for what already is needs no permission: some window managers forbid resizing a
    // maximised window, which already fills the work area the caller asks for.
    if ((!move || current->topLeft() == target.topLeft()) &&
        (!resize || current->size() == target.size())) {
        return true;
    }
    // The window manager says what it lets happen to the window (a fixed-size dialog cannot be
    // resized); a window manager that says nothing is asked anyway.
    if (const auto allowed = allowedActions(window)) {
        const auto permits = [&](const char* action) {
            return std::find(allowed->begin(), allowed->end(), atom(action)) != allowed->end();
        };
        if ((move && !permits("_NET_WM_ACTION_MOVE")) ||
            (resize && !permits("_NET_WM_ACTION_RESIZE"))) {
            qCDebug(logging::x11) << "The window manager does not allow"
                                  << (move ? "moving" : "resizing") << "window" << Qt::hex
                                  << window;
            return false;
        }
    }
    const auto extents = connection_->cardinals(window, atom("_NET_FRAME_EXTENTS"), deadline());
    int left = 0, right = 0, top = 0, bottom = 0;
    if (extents && extents->size() == 4) {
        left = static_cast<int>((*extents)[0]);
        right = static_cast<int>((*extents)[1]);
        top = static_cast<int>((*extents)[2]);
        bottom = static_cast<int>((*extents)[3]);
    }
    // North-west gravity: the position is the frame's top-left corner.
    std::uint32_t flags = northWestGravity | (pagerSource << 12);
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    if (move) {
        // Bits 8 and 9 say that x and y are given, bits 10 and 11 width and height. From 8193
        // (gravity 1, source 2 shifted by 12) a move makes 8961, a move with a resize 12033.
        flags |= (1u << 8) | (1u << 9);
        // A negative coordinate keeps its bits: -10 goes out as 4294967286 and is -10 again when
        // read as a signed 32-bit value.
        x = static_cast<std::uint32_t>(target.x());
        y = static_cast<std::uint32_t>(target.y());
    }
    if (resize) {
        flags |= (1u << 10) | (1u << 11);
        // The message carries the client size: a frame 810 wide with borders of 5 and 5 asks for
        // 800. A frame narrower than its borders asks for 1, because a negative difference would
        // turn into a huge unsigned number.
        width = static_cast<std::uint32_t>(std::max(1, target.width() - left - right));
        height = static_cast<std::uint32_t>(std::max(1, target.height() - top - bottom));
    }
    return connection_->sendToRoot(window, atom("_NET_MOVERESIZE_WINDOW"),
                                   {flags, x, y, width, height});
}

} // namespace kestrola::platform
