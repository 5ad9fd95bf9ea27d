/*
 * Gives access to the windows of one process at a time, over an X connection that the sessions
 * share. forProcess() takes a session from session(), which opens or reopens the connection when
 * needed, and wraps it with the process id in an X11ProcessWindows. That object passes questions
 * and changes on to the session and converts between root-window pixels and positions relative to
 * the primary screen's corner. The mutex covers choosing and opening the connection, not the
 * requests made over it later.
 */
#include "platform/linux/X11Windows.h"

#include "platform/linux/QtScreens.h"

#include "logging/Logging.h"

#include <xcb/res.h>

#include <algorithm>
#include <cmath>

namespace kestrola::platform {

namespace {

using namespace std::chrono_literals;

constexpr auto trustCheckLimit = 500ms;
constexpr auto reconnectPause = 2s;

class X11ProcessWindows : public ProcessWindows {
public:
    X11ProcessWindows(X11WindowsSession session, ProcessId pid,
                      const std::function<QPoint()>& primaryOrigin)
        : session_(std::move(session))
        , pid_(pid)
        , primaryOrigin_(primaryOrigin) {}

    std::optional<WindowId> focusedWindow() override {
        const std::optional<xcb_window_t> active = session_.activeWindow();
        if (!active) {
            return std::nullopt;
        }
        const auto pids = session_.processesOf({*active});
        // processesOf() gives one entry per window even when the server cannot be asked, so
        // front() exists; an unknown owner is an empty entry and differs from pid_.
        if (pids.front() != pid_) {
            return std::nullopt;
        }
        return *active;
    }

    std::optional<WindowId> mainWindow() override {
        for (xcb_window_t w : session_.windowsOf(pid_, true)) {
            if (session_.isOrdinary(w) == true) {
                return w;
            }
        }
        return std::nullopt;
    }

    std::optional<std::vector<WindowId>> windows() override {
        const std::vector<xcb_window_t> own = session_.windowsOf(pid_);
        // An empty list from a server that stopped answering is no answer.
        if (!session_.usable()) {
            return std::nullopt;
        }
        return std::vector<WindowId>(own.begin(), own.end());
    }

    std::optional<bool> isMinimized(WindowId w) override {
        return session_.hasState(id(w), "_NET_WM_STATE_HIDDEN");
    }
    bool setMinimized(WindowId w, bool minimized) override {
        // True means the request went out, not that the window has changed yet.
        return minimized ? session_.minimize(id(w)) : session_.restore(id(w));
    }
    std::optional<bool> isFullScreen(WindowId w) override {
        return session_.hasState(id(w), "_NET_WM_STATE_FULLSCREEN");
    }

    std::optional<QPointF> position(WindowId w) override {
        const std::optional<QRect> f = session_.frame(id(w));
        if (!f) {
            return std::nullopt;
        }
        // With the primary screen at (1920, 0), a frame at (2020, 50) in the root window is
        // reported as (100, 50); setPosition() adds the same corner back.
        return QPointF(f->topLeft() - origin());
    }
    std::optional<QSizeF> size(WindowId w) override {
        const std::optional<QRect> f = session_.frame(id(w));
        return f ? std::optional<QSizeF>(QSizeF(f->size())) : std::nullopt;
    }
    bool setPosition(WindowId w, QPointF p) override {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            return false;
        }
        const QPoint root = p.toPoint() + origin();
        // The 1 by 1 size is a filler: with resize false, setFrame() ignores it.
        return session_.setFrame(id(w), QRect(root, QSize(1, 1)), true, false);
    }
    bool setSize(WindowId w, QSizeF s) override {
        if (!std::isfinite(s.width()) || !std::isfinite(s.height())) {
            return false;
        }
        return session_.setFrame(id(w), QRect(QPoint(), s.toSize()), false, true);
    }

    CloseButton closeButton(WindowId w) override {
        // The frame is read just to learn whether the window can still be found; only then does a
        // missing list of actions mean unknown rather than no button.
        if (!session_.frame(id(w))) {
            return CloseButton::missing;
        }
        const auto actions = session_.allowedActions(id(w));
        if (!actions) {
            return CloseButton::unknown;
        }
        const xcb_atom_t closeAction = session_.atom("_NET_WM_ACTION_CLOSE");
        return std::find(actions->begin(), actions->end(), closeAction) != actions->end()
                   ? CloseButton::enabled
                   : CloseButton::disabled;
    }
    bool pressClose(WindowId w) override { return session_.close(id(w)); }
    // A window that is destroyed or withdrawn leaves the window manager's list.
    std::optional<bool> isOpen(WindowId w) override { return session_.isListed(id(w)); }

private:
    static xcb_window_t id(WindowId w) { return static_cast<xcb_window_t>(w); }
    QPoint origin() const { return primaryOrigin_ ? primaryOrigin_() : QPoint(); }

    X11WindowsSession session_;
    ProcessId pid_;
    std::function<QPoint()> primaryOrigin_;
};

} // namespace

X11Windows::X11Windows(std::function<QPoint()> primaryOrigin)
    : primaryOrigin_(primaryOrigin ? std::move(primaryOrigin)
                                   : [] { return QtScreens::primaryOrigin(); }) {}

X11WindowsSession X11Windows::session(std::chrono::milliseconds requestLimit) {
    // Held while connecting, so threads that arrive meanwhile wait and then use the same result
    // instead of opening a second connection.
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Sessions handed out earlier share ownership of the old connection, so replacing it does not
    // pull it from under them.
    if ((!connection_ || !connection_->answering()) && now >= retryAfter_) {
        // The server's record of which client made a window stands in for windows that do not
        // name their process.
        connection_ = XcbConnection::open({}, requestLimit, {&xcb_res_id});
        if (!connection_) {
            qCInfo(logging::x11) << "No X connection for window control; trying again in"
                                 << std::chrono::milliseconds(reconnectPause).count() << "ms";
            // Counted from the start of the attempt: one begun at 10 s that fails at 10.5 s allows
            // the next at 12 s.
            retryAfter_ = now + reconnectPause;
        }
    }
    // A session is handed out even without a connection; its questions then come back empty.
    return X11WindowsSession(connection_ && connection_->answering() ? connection_ : nullptr,
                             requestLimit);
}

bool X11Windows::isTrusted() {
    // What counts is whether a window manager is there to carry out requests.
    return session(trustCheckLimit).windowManagerRunning();
}

std::unique_ptr<ProcessWindows> X11Windows::forProcess(ProcessId pid,
                                                       std::chrono::milliseconds requestLimit) {
    return std::make_unique<X11ProcessWindows>(session(requestLimit), pid, primaryOrigin_);
}

} // namespace kestrola::platform
