#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::platform {

// A connection of our own to the X server, for reading and changing other clients' windows.
// Every reply is awaited with a time limit, so a server that stops answering costs the caller at
// most that long: the connection then counts as broken and later requests fail at once. Safe to
// use from several threads.
class X11WindowsConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing when no display can be reached within `limit`.
    static std::shared_ptr<X11WindowsConnection> open(std::chrono::milliseconds limit);
    ~X11WindowsConnection();

    X11WindowsConnection(const X11WindowsConnection&) = delete;
    X11WindowsConnection& operator=(const X11WindowsConnection&) = delete;

    bool broken() const;
    xcb_connection_t* raw() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // An atom by name; XCB_ATOM_NONE when it cannot be had.
    xcb_atom_t atom(const std::string& name, Clock::time_point deadline);

    // The reply to a request sent earlier, awaited until `deadline`; null on an X error, on a
    // broken connection or when the deadline passes (which breaks the connection).
    std::unique_ptr<void, void (*)(void*)> reply(unsigned int sequence, Clock::time_point deadline);

    // A property's items, as 32-bit values or as bytes; nothing when it is missing or unreadable.
    std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, xcb_atom_t property,
                                                        Clock::time_point deadline);
    std::optional<std::string> bytes(xcb_window_t window, xcb_atom_t property,
                                     Clock::time_point deadline);

    // Sends an EWMH client message to the root window, as a pager would. False when it could not
    // be sent.
    bool sendToRoot(xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5]);
    // Flushes requests without replies; false when the connection is broken.
    bool flush();

private:
    explicit X11WindowsConnection(xcb_connection_t* connection);

    // The property's reply when it exists with items of `format` bits; null otherwise.
    std::unique_ptr<void, void (*)(void*)> property(xcb_window_t window, xcb_atom_t property,
                                                    std::uint8_t format,
                                                    Clock::time_point deadline);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::atomic<bool> timedOut_{false};
    std::mutex atomsMutex_;
    std::map<std::string, xcb_atom_t> atoms_;
};

} // namespace kestrola::platform
