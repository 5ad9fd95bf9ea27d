/*
 * Holds a client connection to the Wayland compositor whose round trips cannot block past a time
 * limit. open() connects, asks for the registry and makes one round trip, during which the
 * registry listener fills `globals_`; offers() and bind() then search that list. Later dispatches
 * keep it current. A failed round trip makes the connection count as lost for good, after which
 * roundtrip(), flush() and dispatchPending() do nothing.
 */
#include "platform/linux/WaylandConnection.h"

#include "logging/Logging.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace kestrola::platform {

namespace {

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    static_cast<std::vector<WaylandConnection::Global>*>(data)->push_back(
        {name, interface, version});
}

void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = *static_cast<std::vector<WaylandConnection::Global>*>(data);
    std::erase_if(globals, [name](const WaylandConnection::Global& g) { return g.name == name; });
}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener = {onSyncDone};

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::chrono::milliseconds limit) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->display_ = display;
    connection->registry_ = wl_display_get_registry(display);
    // The listener keeps this pointer to `globals_`, so the connection must stay at its heap
    // address while the registry lives.
    wl_registry_add_listener(connection->registry_, &registryListener, &connection->globals_);
    if (!connection->roundtrip(limit)) {
        qCInfo(logging::wayland) << "The Wayland compositor did not list its globals";
        return nullptr;
    }
    return connection;
}

WaylandConnection::~WaylandConnection() {
    // The registry is a proxy of the display, so it goes before the disconnect. This also cleans
    // up when open() gives up halfway.
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    if (display_ != nullptr) {
        wl_display_disconnect(display_);
    }
}

bool WaylandConnection::offers(const char* interface) const {
    return std::any_of(globals_.begin(), globals_.end(),
                       [interface](const Global& g) { return g.interface == interface; });
}

void* WaylandConnection::bind(const wl_interface& interface, std::uint32_t maxVersion) {
    for (const Global& g : globals_) {
        if (g.interface == interface.name) {
            // Binds the first match at a version both sides know: offered 7 with a maximum of 4
            // gives 4, offered 2 gives 2.
            return wl_registry_bind(registry_, g.name, &interface, std::min(g.version, maxVersion));
        }
    }
    return nullptr;
}

bool WaylandConnection::roundtrip(std::chrono::milliseconds limit) {
    if (lost()) {
        return false;
    }
    bool done = false;
    // The compositor answers requests in order, so this callback's event arrives after the events
    // caused by everything sent before it.
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &syncListener, &done);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done) {
        if (wl_display_dispatch_pending(display_) < 0) {
            break;
        }
        if (done) {
            break;
        }
        // Sends what is queued; a full socket buffer is retried after the wait.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remainder is cut to whole milliseconds, so less than 1 ms left already counts as
        // expired.
        if (left.count() <= 0) {
            timedOut_ = true;
            break;
        }
        // Succeeds only when no events are queued, and must then be paired with a read or a
        // cancel, or other readers of the display would block.
        if (wl_display_prepare_read(display_) != 0) {
            continue; // events arrived meanwhile: dispatch them first
        }
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(display_);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
        }
    }
    if (!done) {
        // The callback's listener points at this frame: it must not fire later.
        wl_callback_destroy(callback);
        // Also marks a failure that left no error on the display, so lost() is true whenever this
        // returns false. A late answer is thus not mistaken for that of a later round trip.
        if (!timedOut_) {
            timedOut_ = !lost();
        }
        return false;
    }
    wl_callback_destroy(callback);
    return true;
}

void WaylandConnection::flush() {
    if (!lost()) {
        // What a full socket buffer does not take stays queued for a later flush.
        wl_display_flush(display_);
    }
}

void WaylandConnection::dispatchPending() {
    if (!lost()) {
        // Runs the listeners for events already read; it neither reads the socket nor waits.
        wl_display_dispatch_pending(display_);
    }
}

bool WaylandConnection::lost() const {
    return timedOut_ || wl_display_get_error(display_) != 0;
}

} // namespace kestrola::platform
