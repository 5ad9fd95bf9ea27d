/*
 * Talks to the X server with a time limit on connecting and on waiting for replies. open()
 * connects on a helper thread and gives the result to a connection object, whose requests for
 * atoms and properties end in reply(), the place that waits. A deadline that passes there sets
 * timedOut_ for good, and from then on broken() makes reply(), sendToRoot() and flush() give up at
 * once. Changes to windows go out as messages to the root window, with no reply to wait for.
 */
#include "platform/linux/X11WindowsConnection.h"

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>

namespace kestrola::platform {

namespace {

// Connecting reads the server's greeting with no time limit of its own, so it runs on a helper
// thread. If it takes too long the helper is left to finish and clean up by itself.
struct PendingConnect {
    // Guards the fields below, which the helper and the waiting caller share.
    std::mutex mutex;
    std::condition_variable done;
    // Belongs to the caller once finished is set; if abandoned was set first, the helper closes it
    // itself.
    xcb_connection_t* connection = nullptr;
    bool finished = false;
    bool abandoned = false;
};

xcb_connection_t* connectWithin(std::chrono::milliseconds limit) {
    // Shared ownership, because the helper may outlive this call when the limit passes.
    auto pending = std::make_shared<PendingConnect>();
    std::thread([pending] {
        // xcb_connect() never returns null: a failure is a connection in an error state, which
        // still has to be given to xcb_disconnect().
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        // Extension queries have no time limit either; asked here, later requests find the
        // answer cached.
        if (!xcb_connection_has_error(c)) {
            xcb_get_extension_data(c, &xcb_res_id);
        }
        // Whoever gets to set its flag first under this mutex settles who closes the connection,
        // so it is neither leaked nor closed twice.
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned) {
            xcb_disconnect(c);
            return;
        }
        pending->connection = c;
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    // The condition is tested before sleeping, so a helper that finished before this thread got
    // here is not missed. On timeout the lock is held again while abandoned is set.
    if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
        pending->abandoned = true;
        return nullptr;
    }
    if (xcb_connection_has_error(pending->connection)) {
        xcb_disconnect(pending->connection);
        return nullptr;
    }
    return pending->connection;
}

// Short enough that a reply another thread read from the socket is noticed quickly.
constexpr int pollSliceMs = 5;

} // namespace

std::shared_ptr<X11WindowsConnection> X11WindowsConnection::open(std::chrono::milliseconds limit) {
    xcb_connection_t* c = connectWithin(limit);
    if (!c) {
        return nullptr;
    }
    return std::shared_ptr<X11WindowsConnection>(new X11WindowsConnection(c));
}

X11WindowsConnection::X11WindowsConnection(xcb_connection_t* connection)
    : connection_(connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem > 0) {
        root_ = screens.data->root;
    }
}

X11WindowsConnection::~X11WindowsConnection() {
    xcb_disconnect(connection_);
}

bool X11WindowsConnection::broken() const {
    return timedOut_ || xcb_connection_has_error(connection_) != 0;
}

std::unique_ptr<void, void (*)(void*)> X11WindowsConnection::reply(unsigned int sequence,
                                                                   Clock::time_point deadline) {
    std::unique_ptr<void, void (*)(void*)> none(nullptr, std::free);
    if (broken()) {
        return none;
    }
    // Without this the request could still sit in xcb's output buffer and the wait would run to
    // the deadline for nothing.
    xcb_flush(connection_);
    const int fd = xcb_get_file_descriptor(connection_);
    for (;;) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        // True once the request is settled, also by an X error: then answer is null and the caller
        // gets null from a connection that still works.
        if (xcb_poll_for_reply(connection_, sequence, &answer, &error)) {
            std::free(error);
            return std::unique_ptr<void, void (*)(void*)>(answer, std::free);
        }
        if (broken()) {
            return none;
        }
        // Cut down to whole milliseconds: with 0.8 ms left this is 0 and counts as past the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // The reply may still come; nothing can tell it apart from later ones reliably
            // enough, so this connection is given up.
            timedOut_ = true;
            return none;
        }
        // The result of the poll does not matter: after data, a timeout or a signal the loop asks
        // xcb again. With 200 ms left it sleeps at most 5, with 3 left at most 3.
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long>(left.count(), pollSliceMs)));
    }
}

xcb_atom_t X11WindowsConnection::atom(const std::string& name, Clock::time_point deadline) {
    {
        // Not held across the round trip below. Two threads may then both ask for a new name, but
        // the server gives them the same atom.
        std::lock_guard lock(atomsMutex_);
        if (const auto it = atoms_.find(name); it != atoms_.end()) {
            return it->second;
        }
    }
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    auto answer = reply(cookie.sequence, deadline);
    if (!answer) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t found = static_cast<xcb_intern_atom_reply_t*>(answer.get())->atom;
    std::lock_guard lock(atomsMutex_);
    atoms_[name] = found;
    return found;
}

namespace {

// Properties here are small lists; this bounds what a hostile client can make us read.
constexpr std::uint32_t maxPropertyWords = 16384;

} // namespace

std::unique_ptr<void, void (*)(void*)> X11WindowsConnection::property(xcb_window_t window,
                                                                      xcb_atom_t property,
                                                                      std::uint8_t format,
                                                                      Clock::time_point deadline) {
    std::unique_ptr<void, void (*)(void*)> none(nullptr, std::free);
    if (property == XCB_ATOM_NONE) {
        return none;
    }
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxPropertyWords);
    auto answer = reply(cookie.sequence, deadline);
    const auto* r = static_cast<const xcb_get_property_reply_t*>(answer.get());
    // A missing property is a reply with type none, not an error; a window that is gone gives no
    // reply at all.
    if (!r || r->type == XCB_ATOM_NONE || r->format != format) {
        return none;
    }
    return answer;
}

std::optional<std::vector<std::uint32_t>>
X11WindowsConnection::cardinals(xcb_window_t window, xcb_atom_t property,
                                Clock::time_point deadline) {
    const auto answer = this->property(window, property, 32, deadline);
    auto* r = static_cast<xcb_get_property_reply_t*>(answer.get());
    if (!r) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    // The length is in bytes: 12 bytes are 3 values. A property that exists but is empty gives an
    // empty list, not nullopt.
    const int count = xcb_get_property_value_length(r) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::optional<std::string> X11WindowsConnection::bytes(xcb_window_t window, xcb_atom_t property,
                                                       Clock::time_point deadline) {
    const auto answer = this->property(window, property, 8, deadline);
    auto* r = static_cast<xcb_get_property_reply_t*>(answer.get());
    if (!r) {
        return std::nullopt;
    }
    const auto* values = static_cast<const char*>(xcb_get_property_value(r));
    // Built from the length, because the value may hold zero bytes and need not end in one.
    return std::string(values, static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

bool X11WindowsConnection::sendToRoot(xcb_window_t window, xcb_atom_t type,
                                      const std::uint32_t (&data)[5]) {
    if (broken() || type == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t event;
    // Clears the fields not set below, so that no stray stack bytes are sent.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i) {
        event.data.data32[i] = data[i];
    }
    // Sent to the root window with these two masks, the event reaches the window manager, as EWMH
    // prescribes.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return flush();
}

bool X11WindowsConnection::flush() {
    if (broken() || xcb_flush(connection_) <= 0) {
        return false;
    }
    // Errors of requests without replies arrive as events; nobody waits for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::free(event);
    }
    return true;
}

} // namespace kestrola::platform
