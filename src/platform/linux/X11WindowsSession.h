#pragma once

#include "platform/Workspace.h"
#include "platform/linux/XcbConnection.h"

#include <QRect>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::platform {

// What a client window says about the application it belongs to.
struct ClientWindow {
    xcb_window_t id = XCB_WINDOW_NONE;
    std::optional<ProcessId> pid;
    std::string instance;         // WM_CLASS, first part
    std::string className;        // WM_CLASS, second part
    std::string gtkApplicationId; // _GTK_APPLICATION_ID
    std::string kdeDesktopFile;   // _KDE_NET_WM_DESKTOP_FILE
};

// EWMH requests on one connection, each limited to the same time. Windows are the client
// windows the window manager lists; rectangles are in root-window pixels and include the frame.
class X11WindowsSession {
public:
    X11WindowsSession(std::shared_ptr<XcbConnection> connection,
                      std::chrono::milliseconds requestLimit);

    bool usable() const { return connection_ && connection_->answering(); }
    // Whether an EWMH window manager runs.
    bool windowManagerRunning();

    // _NET_CLIENT_LIST, or _NET_CLIENT_LIST_STACKING (bottom to top).
    std::vector<xcb_window_t> clients(bool stacking = false);
    std::optional<xcb_window_t> activeWindow();
    // The window in front: the topmost shown ordinary window when it takes no keyboard focus
    // (a clock, a picture), since the window manager never makes such a window active; else the
    // active window.
    std::optional<xcb_window_t> frontWindow();
    // Whether the window refuses the keyboard focus (ICCCM input hint false, no WM_TAKE_FOCUS).
    bool declinesFocus(xcb_window_t window);
    // The process of each window: _NET_WM_PID, else what the X server knows of the client.
    std::vector<std::optional<ProcessId>> processesOf(const std::vector<xcb_window_t>& windows);
    std::vector<ClientWindow> describe(const std::vector<xcb_window_t>& windows);
    // The process's client windows in list order, or in stacking order topmost first.
    std::vector<xcb_window_t> windowsOf(ProcessId pid, bool topmostFirst = false);

    std::optional<bool> hasState(xcb_window_t window, const char* state);
    std::optional<bool> isOrdinary(xcb_window_t window);
    std::optional<QRect> frame(xcb_window_t window);
    std::optional<std::vector<xcb_atom_t>> allowedActions(xcb_window_t window);

    bool activate(xcb_window_t window);
    bool restore(xcb_window_t window);
    bool minimize(xcb_window_t window);
    // Asks the window to close, once: WM_DELETE_WINDOW straight to a window that speaks it,
    // else _NET_CLOSE_WINDOW through the window manager.
    bool close(xcb_window_t window);
    // Whether the window manager still lists the window as a client.
    std::optional<bool> isListed(xcb_window_t window);
    // Moves and resizes the frame: only the parts named by `move` and `resize` change.
    bool setFrame(xcb_window_t window, const QRect& frame, bool move, bool resize);

    xcb_atom_t atom(const char* name);

private:
    XcbConnection::Clock::time_point deadline() const;
    std::optional<std::string> text(xcb_window_t window, const char* property);

    std::shared_ptr<XcbConnection> connection_;
    std::chrono::milliseconds limit_;
};

} // namespace kestrola::platform
