#pragma once

#include "platform/Workspace.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::platform {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
// A reply the server allocated, freed with it.
template <typename T> using XcbReply = std::unique_ptr<T, FreeReply>;

// How the process behind a window is found: only what the window's _NET_WM_PID says, or that and,
// for windows that say nothing, the X server's record of the local client that made them.
enum class ProcessLookup { declared, declaredOrServer };

// A connection of Kestrola's own to an X server, on which no question waits longer than its caller
// allows: connecting and every reply have a time limit, so a frozen server costs a bounded time.
// After a question goes unanswered the server counts as silent: further questions fail at once
// for a while (requests that need no answer still go out). Safe to use from several threads.
class XcbConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing when `display` (empty: $DISPLAY) cannot be reached within `limit`, which includes a
    // server that accepts the connection and never greets. Whether the server has each of
    // `extensions` is asked while connecting, since that question has no time limit of its own.
    // After an unanswered question the server is not asked again for `silencePause`.
    static std::unique_ptr<XcbConnection>
    open(const std::string& display, std::chrono::milliseconds limit,
         std::vector<xcb_extension_t*> extensions = {},
         Clock::duration silencePause = Clock::duration::max());
    ~XcbConnection();

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* raw() const { return connection_; }
    // The root window of the screen the display names.
    xcb_window_t root() const { return root_; }
    // Whether the server has an extension named at open(); false for any other.
    bool has(const xcb_extension_t& extension) const;

    // Whether the connection is lost.
    bool lost() const { return xcb_connection_has_error(connection_) != 0; }
    // Whether the server may be asked something that needs an answer: the connection works and
    // no question went unanswered in the last `silencePause`.
    bool answering() const;

    // The reply to a request sent earlier, awaited until `deadline`; null on an X error, a lost
    // connection, a silent server, or when the deadline passes (the server then counts as silent).
    template <typename Reply>
    XcbReply<Reply> reply(unsigned int sequence, Clock::time_point deadline) {
        return XcbReply<Reply>(static_cast<Reply*>(awaitReply(sequence, deadline)));
    }

    // An atom by name; XCB_ATOM_NONE when it cannot be had. Answers are kept for the connection.
    xcb_atom_t atom(const std::string& name, Clock::time_point deadline);

    // A property's items, as 32-bit values or as bytes; nothing when it is missing, has other
    // items, is not of `type` (when one is named) or cannot be read.
    std::optional<std::vector<std::uint32_t>>
    cardinals(xcb_window_t window, xcb_atom_t property, Clock::time_point deadline,
              xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);
    std::optional<std::string> bytes(xcb_window_t window, xcb_atom_t property,
                                     Clock::time_point deadline);

    // The window manager's client windows: _NET_CLIENT_LIST, or _NET_CLIENT_LIST_STACKING (bottom
    // to top). Empty when there is no list.
    std::vector<xcb_window_t> clients(bool stacking, Clock::time_point deadline);
    // _NET_ACTIVE_WINDOW; nothing when no window is active or the server cannot tell.
    std::optional<xcb_window_t> activeWindow(Clock::time_point deadline);

    // The process of each window. All questions go out before the first answer is awaited.
    // Asking the server needs the X-Resource extension named at open().
    std::vector<std::optional<ProcessId>> processesOf(const std::vector<xcb_window_t>& windows,
                                                      Clock::time_point deadline,
                                                      ProcessLookup lookup);
    // Those of `windows` that belong to `pid`, in their order.
    std::vector<xcb_window_t> windowsOf(ProcessId pid, const std::vector<xcb_window_t>& windows,
                                        Clock::time_point deadline, ProcessLookup lookup);

    // Sends an EWMH client message to the root window, as a pager would. False when it could not
    // be sent.
    bool sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]);
    // Sends requests without replies; false when the connection is lost.
    bool flush();

private:
    XcbConnection(xcb_connection_t* connection, int screen,
                  std::vector<std::pair<const xcb_extension_t*, bool>> extensions,
                  Clock::duration silencePause);

    void* awaitReply(unsigned int sequence, Clock::time_point deadline);
    // The property's reply when it exists with items of `format` bits; null otherwise.
    XcbReply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t property,
                                                std::uint8_t format, Clock::time_point deadline,
                                                xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<std::pair<const xcb_extension_t*, bool>> extensions_;
    Clock::duration silencePause_;
    // When a question last went unanswered, as ticks of Clock; neverSilent when none did.
    static constexpr Clock::rep neverSilent = std::numeric_limits<Clock::rep>::min();
    std::atomic<Clock::rep> silentAt_{neverSilent};
    std::mutex atomsMutex_;
    std::map<std::string, xcb_atom_t> atoms_;
};

} // namespace kestrola::platform
