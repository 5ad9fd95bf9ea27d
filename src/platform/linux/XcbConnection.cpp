/*
 * Opens an X connection under a time limit and then runs every request that needs an answer
 * through one timed wait, awaitReply. The typed readers (atoms, properties, window lists, process
 * ids) send a request, hand its sequence number and the caller's deadline to that wait, and turn a
 * null reply into an empty result. One missed deadline is recorded in silentAt_, and from then on
 * answering() makes later waits fail at once until silencePause_ has passed. Client messages go
 * out through flush() instead, which checks for a lost connection but not for silence.
 */
#include "platform/linux/XcbConnection.h"

#include "logging/Logging.h"

#include <xcb/res.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <poll.h>
#include <thread>

namespace kestrola::platform {

namespace {

using Clock = XcbConnection::Clock;
using namespace std::chrono_literals;

// Shared by the waiting caller and the helper thread, with the mutex guarding the fields below it.
// At most one of finished and abandoned becomes true, and that flag decides who must disconnect:
// the caller side once finished is set, the helper once abandoned is set.
struct PendingConnect {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    std::vector<std::pair<const xcb_extension_t*, bool>> extensions;
};

// Connecting waits for the server's greeting, which a frozen server never sends: connect on a
// helper thread and give up waiting after a while. A late connection is closed by the helper.
std::shared_ptr<PendingConnect> connectWithin(const std::string& display,
                                              std::chrono::milliseconds limit,
                                              const std::vector<xcb_extension_t*>& extensions) {
    // Held by shared_ptr because either side may leave first: after a timeout the helper still
    // needs the mutex and the flags. For the same reason the lambda copies display and extensions
    // rather than referring to the caller's.
    auto pending = std::make_shared<PendingConnect>();
    std::thread([pending, display, extensions] {
        int screen = 0;
        // xcb_connect returns an object even on failure, never null, so a failed attempt is handed
        // over like a good one and still has to be disconnected.
        xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
        std::vector<std::pair<const xcb_extension_t*, bool>> present;
        if (xcb_connection_has_error(c) == 0) {
            // Asked here, later requests of the extension find the answer cached.
            for (xcb_extension_t* extension : extensions) {
                // This call blocks for the server's answer without a limit, so it runs on the
                // helper, where the caller's wait covers it too. The returned data belongs to the
                // connection and must not be freed.
                const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
                present.emplace_back(extension, data != nullptr && data->present != 0);
            }
        }
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned) {
            xcb_disconnect(c);
            return;
        }
        pending->connection = c;
        pending->screen = screen;
        pending->extensions = std::move(present);
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    // The predicate covers a helper that finished before the wait began as well as spurious
    // wakeups. On timeout the mutex is held again, so abandoned is set before the helper can look
    // at it and the late connection is not leaked.
    if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
        pending->abandoned = true;
        qCInfo(logging::x11) << "The X server did not accept a connection within" << limit.count()
                             << "ms";
        return nullptr;
    }
    if (const int error = xcb_connection_has_error(pending->connection); error != 0) {
        qCInfo(logging::x11) << "Cannot connect to the X display" << display.c_str() << "(xcb error"
                             << error << ")";
        xcb_disconnect(pending->connection);
        return nullptr;
    }
    return pending;
}

// Short enough that a reply another thread read from the socket is noticed quickly.
constexpr auto pollSlice = 5ms;
// Properties here are small lists; this bounds what a hostile client can make us read.
constexpr std::uint32_t maxPropertyWords = 16384;

// Errors are routine here (a window closes while we ask about it), so they only show on request.
void logError(const xcb_generic_error_t& error) {
    qCDebug(logging::x11).nospace()
        << "X error " << int(error.error_code) << " for request " << int(error.major_code) << "."
        << error.minor_code << " (resource " << Qt::hex << error.resource_id << ")";
}

} // namespace

std::unique_ptr<XcbConnection> XcbConnection::open(const std::string& display,
                                                   std::chrono::milliseconds limit,
                                                   std::vector<xcb_extension_t*> extensions,
                                                   Clock::duration silencePause) {
    const std::shared_ptr<PendingConnect> pending = connectWithin(display, limit, extensions);
    if (!pending) {
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here the new object owns
    // the connection and disconnects it in its destructor.
    return std::unique_ptr<XcbConnection>(new XcbConnection(
        pending->connection, pending->screen, std::move(pending->extensions), silencePause));
}

XcbConnection::XcbConnection(xcb_connection_t* connection, int screen,
                             std::vector<std::pair<const xcb_extension_t*, bool>> extensions,
                             Clock::duration silencePause)
    : connection_(connection)
    , extensions_(std::move(extensions))
    , silencePause_(silencePause) {
    // Steps through the server's screens to the one the display named: for ":0.1" screen is 1 and
    // the loop advances once. If the list ends first, rem is 0 and root_ becomes XCB_WINDOW_NONE.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    root_ = it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

XcbConnection::~XcbConnection() {
    xcb_disconnect(connection_);
}

bool XcbConnection::has(const xcb_extension_t& extension) const {
    // Extensions are matched by address, so the argument must be the same global object that was
    // passed to open(), such as xcb_res_id.
    return std::any_of(extensions_.begin(), extensions_.end(), [&](const auto& known) {
        return known.first == &extension && known.second;
    });
}

bool XcbConnection::answering() const {
    if (lost()) {
        return false;
    }
    // Read once, so both tests see the same value even if another thread records a new silence.
    // neverSilent is the smallest tick count and must be tested first, since subtracting it would
    // overflow. With a pause of 2000 ms and silence noted at 10000 ms, the result is false at
    // 11500 and true again at 12000.
    const Clock::rep silent = silentAt_;
    return silent == neverSilent ||
           Clock::now() - Clock::time_point(Clock::duration(silent)) >= silencePause_;
}

void* XcbConnection::awaitReply(unsigned int sequence, Clock::time_point deadline) {
    if (!answering()) {
        // The request has already been sent or queued, so xcb must be told to drop its reply;
        // otherwise a late answer would stay stored in the connection.
        xcb_discard_reply(connection_, sequence);
        return nullptr;
    }
    // Requests may still sit in xcb's output buffer. Without this flush the server might not see
    // the question and the loop would wait for nothing.
    xcb_flush(connection_);
    const int fd = xcb_get_file_descriptor(connection_);
    for (;;) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        // A nonzero result means the request is settled, with a reply, an error or neither; after
        // an error answer stays null. Polling before the deadline check lets a reply that has
        // already arrived be returned even when the deadline is past.
        if (xcb_poll_for_reply(connection_, sequence, &answer, &error) != 0) {
            if (error) {
                logError(*error);
            }
            std::free(error);
            return answer;
        }
        if (lost()) {
            qCInfo(logging::x11) << "The X connection was lost while waiting for a reply";
            return nullptr;
        }
        // The cast truncates, so a remainder of 0.7 ms counts as 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            xcb_discard_reply(connection_, sequence);
            qCWarning(logging::x11)
                << "The X server did not answer in time; no more requests for"
                << std::chrono::duration_cast<std::chrono::milliseconds>(silencePause_).count()
                << "ms";
            silentAt_ = Clock::now().time_since_epoch().count();
            return nullptr;
        }
        // Another thread may read this reply from the socket into xcb's queue, leaving nothing
        // here to wake poll, so each sleep is short: with 300 ms left it lasts at most 6 ms, with
        // 2 ms left at most 3.
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min(left, pollSlice).count()) + 1);
    }
}

xcb_atom_t XcbConnection::atom(const std::string& name, Clock::time_point deadline) {
    {
        // The lock is released before the round trip, so a slow server does not hold up threads
        // whose atoms are cached. Two threads may then ask for the same name, which is harmless
        // because the server gives both the same atom.
        std::lock_guard lock(atomsMutex_);
        if (const auto it = atoms_.find(name); it != atoms_.end()) {
            return it->second;
        }
    }
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    const auto answer = reply<xcb_intern_atom_reply_t>(cookie.sequence, deadline);
    if (!answer) {
        // Failures are not cached, so a later call asks again.
        return XCB_ATOM_NONE;
    }
    std::lock_guard lock(atomsMutex_);
    atoms_[name] = answer->atom;
    return answer->atom;
}

XcbReply<xcb_get_property_reply_t> XcbConnection::property(xcb_window_t window, xcb_atom_t property,
                                                           std::uint8_t format,
                                                           Clock::time_point deadline,
                                                           xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) {
        return nullptr;
    }
    // The length counts 32-bit units, so at most 16384 * 4 = 65536 bytes are read and a longer
    // value is cut there.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, window, property, type, 0, maxPropertyWords);
    auto answer = reply<xcb_get_property_reply_t>(cookie.sequence, deadline);
    // A missing property is not an X error: the reply comes back with type XCB_ATOM_NONE. When a
    // named type does not match, the server reports the actual type with no data, which would pass
    // for an empty list without the last test.
    if (!answer || answer->type == XCB_ATOM_NONE || answer->format != format ||
        (type != XCB_GET_PROPERTY_TYPE_ANY && answer->type != type)) {
        return nullptr;
    }
    return answer;
}

std::optional<std::vector<std::uint32_t>> XcbConnection::cardinals(xcb_window_t window,
                                                                   xcb_atom_t property,
                                                                   Clock::time_point deadline,
                                                                   xcb_atom_t type) {
    const auto answer = this->property(window, property, 32, deadline, type);
    if (!answer) {
        return std::nullopt;
    }
    // The pointer leads into the reply, so the values are copied out before answer frees it. The
    // length is in bytes: 12 bytes give 3 values.
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    return std::vector<std::uint32_t>(values,
                                      values + xcb_get_property_value_length(answer.get()) / 4);
}

std::optional<std::string> XcbConnection::bytes(xcb_window_t window, xcb_atom_t property,
                                                Clock::time_point deadline) {
    const auto answer = this->property(window, property, 8, deadline);
    if (!answer) {
        return std::nullopt;
    }
    const auto* values = static_cast<const char*>(xcb_get_property_value(answer.get()));
    // Built from the length because property data need not end in a null byte; embedded nulls, as
    // between the two parts of WM_CLASS, are kept.
    return std::string(values,
                       static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
}

std::vector<xcb_window_t> XcbConnection::clients(bool stacking, Clock::time_point deadline) {
    // A failed atom lookup passes XCB_ATOM_NONE on, which property() rejects without asking the
    // server. An empty result can therefore mean a failure as well as no clients.
    const auto list = cardinals(
        root_, atom(stacking ? "_NET_CLIENT_LIST_STACKING" : "_NET_CLIENT_LIST", deadline),
        deadline);
    return list ? std::vector<xcb_window_t>(list->begin(), list->end())
                : std::vector<xcb_window_t>{};
}

std::optional<xcb_window_t> XcbConnection::activeWindow(Clock::time_point deadline) {
    const auto active = cardinals(root_, atom("_NET_ACTIVE_WINDOW", deadline), deadline);
    if (!active || active->empty() || (*active)[0] == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return (*active)[0];
}

std::vector<std::optional<ProcessId>>
XcbConnection::processesOf(const std::vector<xcb_window_t>& windows, Clock::time_point deadline,
                           ProcessLookup lookup) {
    std::vector<std::optional<ProcessId>> pids(windows.size());
    if (windows.empty()) {
        return pids;
    }
    const xcb_atom_t pidAtom = atom("_NET_WM_PID", deadline);
    if (pidAtom != XCB_ATOM_NONE) {
        // Sequence numbers are kept in the order of windows, so asked[i] answers for windows[i].
        // Sending them all first makes many windows cost about one round trip instead of one each.
        std::vector<unsigned int> asked;
        for (xcb_window_t w : windows) {
            asked.push_back(
                xcb_get_property(connection_, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1).sequence);
        }
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto r = reply<xcb_get_property_reply_t>(asked[i], deadline);
            // A window that closed meanwhile yields an error and thus a null reply, and an absent
            // property has format 0; either way its entry stays empty for the server lookup below.
            if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
                pids[i] = static_cast<ProcessId>(
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())));
            }
        }
    }
    // The extension test must come before the request: xcb shuts the whole connection down when
    // asked to use an extension the server lacks.
    if (lookup != ProcessLookup::declaredOrServer || !has(xcb_res_id)) {
        return pids;
    }
    // The server knows the process of each local client.
    std::vector<std::pair<std::size_t, unsigned int>> queried;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!pids[i]) {
            // The server accepts a window id here and resolves it to the client that created it.
            xcb_res_client_id_spec_t client{windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            queried.emplace_back(i, xcb_res_query_client_ids(connection_, 1, &client).sequence);
        }
    }
    for (const auto& [i, sequence] : queried) {
        const auto r = reply<xcb_res_query_client_ids_reply_t>(sequence, deadline);
        if (!r) {
            continue;
        }
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1) {
                pids[i] = static_cast<ProcessId>(*xcb_res_client_id_value_value(it.data));
            }
        }
    }
    return pids;
}

std::vector<xcb_window_t> XcbConnection::windowsOf(ProcessId pid,
                                                   const std::vector<xcb_window_t>& windows,
                                                   Clock::time_point deadline,
                                                   ProcessLookup lookup) {
    const std::vector<std::optional<ProcessId>> pids = processesOf(windows, deadline, lookup);
    std::vector<xcb_window_t> own;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // An empty optional does not equal any pid, so windows whose process is unknown are left
        // out.
        if (pids[i] == pid) {
            own.push_back(windows[i]);
        }
    }
    return own;
}

bool XcbConnection::sendToRoot(xcb_window_t window, xcb_atom_t type,
                               const std::uint32_t (&data)[5]) {
    if (lost() || type == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t event;
    // Clears the fields not set below, so no stray stack bytes are sent to the server.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(std::begin(data), std::end(data), event.data.data32);
    // The window manager holds the substructure redirect selection on the root, and this mask is
    // what delivers the message to it. Success means the message was written, not that the window
    // manager acted on it.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return flush();
}

bool XcbConnection::flush() {
    if (lost() || xcb_flush(connection_) <= 0) {
        qCInfo(logging::x11) << "The X connection is lost: requests were not sent";
        return false;
    }
    // Errors of requests without replies arrive as events; nobody waits for them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Response type 0 marks an error rather than an event, which is what makes the cast valid.
        if (event->response_type == 0) {
            logError(*reinterpret_cast<xcb_generic_error_t*>(event));
        }
        std::free(event);
    }
    return true;
}

} // namespace kestrola::platform
