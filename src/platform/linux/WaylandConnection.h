#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_interface;

namespace kestrola::platform {

// One client connection to the Wayland compositor of $WAYLAND_DISPLAY, with the globals it
// announced when it was opened. Every wait for the compositor is limited in time, so a compositor
// that stops answering costs at most the limit given, and the connection counts as lost after it.
// Used from one thread at a time.
class WaylandConnection {
public:
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };

    // Nothing when no compositor can be reached or it does not list its globals within `limit`.
    static std::unique_ptr<WaylandConnection> open(std::chrono::milliseconds limit);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    // Whether the compositor announced a global of this interface.
    bool offers(const char* interface) const;
    // Binds the first global of `interface`'s name, at its version or `maxVersion`, whichever is
    // lower; null when there is none.
    void* bind(const wl_interface& interface, std::uint32_t maxVersion);

    // Sends what is queued and waits until the compositor has handled it, dispatching the events
    // that came meanwhile. False when it did not answer within `limit` or the connection broke.
    bool roundtrip(std::chrono::milliseconds limit);
    // Sends what is queued without waiting for an answer.
    void flush();
    // Dispatches the events already received, without waiting.
    void dispatchPending();
    bool lost() const;

private:
    WaylandConnection() = default;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
    bool timedOut_ = false;
};

} // namespace kestrola::platform
