#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrola::platform {

class WaylandConnection;

// The windows of a wlroots compositor's session as its foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1) lists them, through a connection of its own: each
// window's app ID and states, and the requests the protocol has for them (activate, close,
// maximise, restore). Wayland tells no window's position or size, nor the process behind it.
// One object is used from one thread at a time; make one per use.
class WaylandToplevels {
public:
    struct Toplevel {
        std::uint64_t id = 0; // stable for this object's lifetime
        QString appId;
        QString title;
        bool maximized = false;
        bool minimized = false;
        bool activated = false;
        bool fullscreen = false;
        bool closed = false;
    };

    // Nothing when no compositor can be reached, or it offers no foreign-toplevel list, or it does
    // not answer within `limit`.
    static std::unique_ptr<WaylandToplevels> open(std::chrono::milliseconds limit);
    // Whether the compositor of $WAYLAND_DISPLAY offers the list.
    static bool offered(std::chrono::milliseconds limit);
    ~WaylandToplevels();
    WaylandToplevels(const WaylandToplevels&) = delete;
    WaylandToplevels& operator=(const WaylandToplevels&) = delete;

    // The windows as last heard, closed ones included until they are gone.
    const std::vector<Toplevel>& toplevels() const;
    // Hears what changed since; false when the compositor did not answer in time.
    bool refresh();

    // Requests; false when the window is unknown or closed, or the connection is lost.
    bool activate(std::uint64_t id);
    bool close(std::uint64_t id);
    bool setMaximized(std::uint64_t id);
    bool setMinimized(std::uint64_t id, bool minimized);

    struct State;

private:
    WaylandToplevels() = default;
    std::unique_ptr<State> state_;
};

} // namespace kestrola::platform
