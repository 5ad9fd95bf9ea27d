#pragma once

#include "platform/Workspace.h"

#include <QPointF>
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrola::platform {

using WindowId = std::uint64_t;

// What a window offers for closing it.
enum class CloseButton {
    missing,  // the window cannot be asked to close
    enabled,  // closing is allowed
    disabled, // the window says it cannot be closed now
    unknown,  // the window can be asked, but does not say whether closing is allowed
};

// The windows of one running process, reached through a connection of its own. Positions and
// sizes are of the whole window including its frame, in points, with the origin at the top-left
// corner of the primary screen and y growing downwards.
//
// Failure: every request is limited by the time given when this object was made; a request that
// fails or runs out of time answers nothing (or false), and the ones after it fail at once.
class ProcessWindows {
public:
    virtual ~ProcessWindows() = default;

    // The process's window that has the input focus.
    virtual std::optional<WindowId> focusedWindow() = 0;
    // The process's foremost ordinary window.
    virtual std::optional<WindowId> mainWindow() = 0;
    // All of the process's windows, in the system's order; nothing when they cannot be read.
    virtual std::optional<std::vector<WindowId>> windows() = 0;

    virtual std::optional<bool> isMinimized(WindowId window) = 0;
    virtual bool setMinimized(WindowId window, bool minimized) = 0;
    virtual std::optional<bool> isFullScreen(WindowId window) = 0;

    virtual std::optional<QPointF> position(WindowId window) = 0;
    virtual std::optional<QSizeF> size(WindowId window) = 0;
    virtual bool setPosition(WindowId window, QPointF position) = 0;
    virtual bool setSize(WindowId window, QSizeF size) = 0;
    // Where the window system maximises windows itself and tells no program where they are
    // (Wayland): asks it to maximise the window, and answers whether the window reads as
    // maximised within the request limit (false: the window system did not do it). Nothing where
    // the caller is to set the frame itself.
    virtual std::optional<bool> maximize(WindowId) { return std::nullopt; }

    virtual CloseButton closeButton(WindowId window) = 0;
    // Asks the window to close, once; the application may still ask about unsaved work.
    virtual bool pressClose(WindowId window) = 0;
    // Whether the window is still there to be closed: false once it is gone (destroyed, or
    // withdrawn from the screen); nothing when that cannot be told.
    virtual std::optional<bool> isOpen(WindowId window) = 0;
};

// Access to other applications' windows. Usable from any thread.
class Windows {
public:
    virtual ~Windows() = default;

    // Whether this program may move, resize and close other applications' windows.
    virtual bool isTrusted() = 0;
    // The windows of `pid`, each request limited to `requestLimit`.
    virtual std::unique_ptr<ProcessWindows> forProcess(ProcessId pid,
                                                       std::chrono::milliseconds requestLimit) = 0;
};

} // namespace kestrola::platform
