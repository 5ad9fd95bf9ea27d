#pragma once

#include "platform/Windows.h"
#include "platform/linux/X11WindowsSession.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <mutex>

namespace kestrola::platform {

// Other applications' windows through EWMH, on a connection of Kestrola's own so that a server
// that stops answering costs at most a request's time limit (the connection is then opened
// again on a later use, at most every couple of seconds). A process's windows are the client
// windows whose _NET_WM_PID, or the X server's record of the client that made them, is the process.
//
// The main window is the process's window with the input focus, else its topmost ordinary
// window, else the first in the window manager's list. Minimised is _NET_WM_STATE_HIDDEN; full
// screen is _NET_WM_STATE_FULLSCREEN; frames count the window manager's _NET_FRAME_EXTENTS and
// are changed with _NET_MOVERESIZE_WINDOW, refused where _NET_WM_ALLOWED_ACTIONS lacks
// _NET_WM_ACTION_MOVE or _NET_WM_ACTION_RESIZE; closing sends _NET_CLOSE_WINDOW, and the close
// button is enabled as _NET_WM_ACTION_CLOSE in _NET_WM_ALLOWED_ACTIONS says.
class X11Windows : public Windows {
public:
    // `primaryOrigin` gives the primary screen's top-left corner in root-window pixels; it is
    // called only for positions, on the thread that reads or sets them. Without it the
    // primary screen's corner from Qt is used.
    explicit X11Windows(std::function<QPoint()> primaryOrigin = {});

    bool isTrusted() override;
    std::unique_ptr<ProcessWindows> forProcess(ProcessId pid,
                                               std::chrono::milliseconds requestLimit) override;

    // A session on the shared connection, each request limited to `requestLimit`.
    X11WindowsSession session(std::chrono::milliseconds requestLimit);

private:
    std::function<QPoint()> primaryOrigin_;
    std::mutex mutex_;
    std::shared_ptr<XcbConnection> connection_;
    // After a failed attempt to connect, requests fail at once for a while instead of each
    // waiting for a server that does not answer.
    std::chrono::steady_clock::time_point retryAfter_{};
};

} // namespace kestrola::platform
