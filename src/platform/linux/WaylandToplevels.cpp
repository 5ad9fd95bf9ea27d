/*
 * Keeps a list of the compositor's windows and sends requests about them by id. open() binds the
 * manager and attaches the listeners; from then on the callbacks write into the `pending` of each
 * handle, but only while refresh() makes its round trip. refresh() then copies these into the list
 * that toplevels() returns, so callers see changes only after calling it. activate(), close() and
 * the setters find the handle by id and send a request without waiting.
 */
#include "platform/linux/WaylandToplevels.h"

#include "platform/linux/WaylandConnection.h"

#include "logging/Logging.h"

#include <wayland-client.h>
#include <wayland-wlr-foreign-toplevel-management-unstable-v1.h>

#include <algorithm>
#include <cstring>

namespace kestrola::platform {

struct WaylandToplevels::State {
    std::unique_ptr<WaylandConnection> connection;
    std::chrono::milliseconds limit{};
    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    struct Handle {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        Toplevel pending; // what arrived since the last done
    };
    // Each Handle is allocated on its own, because its address is the listener's data and must
    // stay valid when the vector grows.
    std::vector<std::unique_ptr<Handle>> handles;
    // The list as last published. refresh() also reads it to learn which windows have already been
    // shown as closed.
    std::vector<Toplevel> current;
    // Only counts up, so an id is not given to a second window of this list.
    std::uint64_t nextId = 1;

    // The objects go before the connection, which as a member is destroyed after this body. The
    // flush sends the queued requests while that is still possible.
    ~State() {
        for (const auto& h : handles) {
            zwlr_foreign_toplevel_handle_v1_destroy(h->handle);
        }
        if (manager != nullptr) {
            zwlr_foreign_toplevel_manager_v1_stop(manager);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (connection) {
            connection->flush();
        }
    }

    // A closed window counts as unknown here, even while its handle still exists.
    Handle* find(std::uint64_t id) {
        for (const auto& h : handles) {
            if (h->pending.id == id && !h->pending.closed) {
                return h.get();
            }
        }
        return nullptr;
    }

    // Copies in the order of announcement. The old elements are gone afterwards, so references to
    // entries of toplevels() do not survive a refresh().
    void publish() {
        current.clear();
        for (const auto& h : handles) {
            current.push_back(h->pending);
        }
    }
};

namespace {

using State = WaylandToplevels::State;
using Toplevel = WaylandToplevels::Toplevel;
using Handle = State::Handle;

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Handle*>(data)->pending.title = QString::fromUtf8(title);
}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Handle*>(data)->pending.appId = QString::fromUtf8(appId);
}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    Toplevel& t = static_cast<Handle*>(data)->pending;
    // Each event brings the complete set of states, so whatever it does not list must be cleared:
    // maximized and activated followed by activated alone has to leave `maximized` false.
    t.maximized = t.minimized = t.activated = t.fullscreen = false;
    // The array's size is in bytes: 8 bytes hold two states.
    const std::size_t count = states->size / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t state = 0;
        std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state,
                    sizeof state);
        switch (state) {
        case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED:
            t.maximized = true;
            break;
        case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
            t.minimized = true;
            break;
        case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
            t.activated = true;
            break;
        case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
            t.fullscreen = true;
            break;
        default:
            break;
        }
    }
}
void onDone(void*, zwlr_foreign_toplevel_handle_v1*) {}
// The handle is kept, because refresh() still has to publish the window as closed once.
void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<Handle*>(data)->pending.closed = true;
}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// The functions stand in the order of the protocol's events. Events of no interest get an empty
// function, since libwayland aborts when it has to call a null one.
const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    onTitle, onAppId, onOutputEnter, onOutputLeave, onState, onDone, onClosed, onParent,
};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* handle) {
    auto& state = *static_cast<State*>(data);
    auto h = std::make_unique<Handle>();
    h->handle = handle;
    h->pending.id = state.nextId++;
    // Attached at once, because libwayland discards events for an object without a listener, and
    // the window's details may follow directly.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, h.get());
    state.handles.push_back(std::move(h));
}
void onFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {onToplevel, onFinished};

} // namespace

std::unique_ptr<WaylandToplevels> WaylandToplevels::open(std::chrono::milliseconds limit) {
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(limit);
    if (!connection || !connection->offers(zwlr_foreign_toplevel_manager_v1_interface.name)) {
        return nullptr;
    }
    std::unique_ptr<WaylandToplevels> list(new WaylandToplevels);
    list->state_ = std::make_unique<State>();
    State& s = *list->state_;
    // Each later refresh() may wait this long too. With a limit of 200 ms, open() itself can take
    // about 600 ms: one wait to connect and two refreshes.
    s.limit = limit;
    // May be null without making open() fail; only activate() needs a seat.
    s.seat = static_cast<wl_seat*>(connection->bind(wl_seat_interface, 1));
    s.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection->bind(zwlr_foreign_toplevel_manager_v1_interface, 3));
    zwlr_foreign_toplevel_manager_v1_add_listener(s.manager, &managerListener, &s);
    s.connection = std::move(connection);
    // The first answer announces the windows, the second their details.
    if (!list->refresh() || !list->refresh()) {
        return nullptr;
    }
    return list;
}

bool WaylandToplevels::offered(std::chrono::milliseconds limit) {
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(limit);
    return connection && connection->offers(zwlr_foreign_toplevel_manager_v1_interface.name);
}

WaylandToplevels::~WaylandToplevels() = default;

const std::vector<WaylandToplevels::Toplevel>& WaylandToplevels::toplevels() const {
    return state_->current;
}

bool WaylandToplevels::refresh() {
    State& s = *state_;
    const bool answered = s.connection->roundtrip(s.limit);
    // A window that is gone is forgotten once it has been seen as closed.
    std::erase_if(s.handles, [&s](const std::unique_ptr<Handle>& h) {
        // A closed window takes two calls. The first receives the closed event, finds the window
        // still open in `current`, keeps it and publishes it as closed; the second finds it closed
        // there and drops the handle. The test therefore has to run before publish() replaces
        // `current`.
        const bool gone = h->pending.closed &&
                          std::any_of(s.current.begin(), s.current.end(), [&h](const Toplevel& t) {
                              return t.id == h->pending.id && t.closed;
                          });
        if (gone) {
            zwlr_foreign_toplevel_handle_v1_destroy(h->handle);
        }
        return gone;
    });
    // Also done when the round trip failed, so the list then holds whatever had arrived.
    s.publish();
    return answered;
}

// True means only that the request was sent. The compositor decides what happens, and a later
// refresh() shows the result; this holds for the three methods below as well.
bool WaylandToplevels::activate(std::uint64_t id) {
    State& s = *state_;
    Handle* h = s.find(id);
    if (h == nullptr || s.seat == nullptr || s.connection->lost()) {
        return false;
    }
    zwlr_foreign_toplevel_handle_v1_activate(h->handle, s.seat);
    s.connection->flush();
    return true;
}

bool WaylandToplevels::close(std::uint64_t id) {
    State& s = *state_;
    Handle* h = s.find(id);
    if (h == nullptr || s.connection->lost()) {
        return false;
    }
    // A request to the window, which stays in the list as open until its closed event arrives.
    zwlr_foreign_toplevel_handle_v1_close(h->handle);
    s.connection->flush();
    return true;
}

bool WaylandToplevels::setMaximized(std::uint64_t id) {
    State& s = *state_;
    Handle* h = s.find(id);
    if (h == nullptr || s.connection->lost()) {
        return false;
    }
    zwlr_foreign_toplevel_handle_v1_set_maximized(h->handle);
    s.connection->flush();
    return true;
}

bool WaylandToplevels::setMinimized(std::uint64_t id, bool minimized) {
    State& s = *state_;
    Handle* h = s.find(id);
    if (h == nullptr || s.connection->lost()) {
        return false;
    }
    if (minimized) {
        zwlr_foreign_toplevel_handle_v1_set_minimized(h->handle);
    } else {
        zwlr_foreign_toplevel_handle_v1_unset_minimized(h->handle);
    }
    s.connection->flush();
    return true;
}

} // namespace kestrola::platform
