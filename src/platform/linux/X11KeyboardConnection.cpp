/*
 * Keeps the keyboard's link to the X server and answers the questions asked over it: which
 * keycodes type a keysym, which keys are down, and which window of a process should get an event.
 * ensure() comes first: it opens the connection, notes whether XTEST is there and loads the key
 * map that the keycode lookups read. The other server calls rely on the connection it leaves in
 * place. A failure is remembered in connectFailedAt, and ensure() does not reconnect until the
 * pause has passed.
 */
#include "platform/linux/X11KeyboardConnection.h"

#include "platform/linux/X11KeyTable.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>

namespace kestrola::platform {

namespace {

using Clock = X11Keyboard::Connection::Clock;
using namespace std::chrono_literals;

// A local X server answers in well under a millisecond; these only bound a server that froze,
// with room for a machine under heavy load.
constexpr auto connectTimeout = 1000ms;
constexpr auto replyTimeout = 500ms;
// After a server failed to connect or to answer, questions to it fail at once for this long
// instead of each waiting out a timeout again.
constexpr auto retryAfterFailure = 5s;

} // namespace

Clock::time_point X11Keyboard::Connection::deadline() {
    return Clock::now() + replyTimeout;
}

void X11Keyboard::Connection::disconnect() {
    // The latched keycodes go with the connection: they were pressed through it and cannot be
    // released over it any more.
    xcb.reset();
    latched.clear();
}

void X11Keyboard::Connection::connectFailed() {
    disconnect();
    connectFailedAt = Clock::now();
}

bool X11Keyboard::Connection::ensure() {
    if (xcb) {
        if (!xcb->lost()) {
            return true;
        }
        // A lost connection starts the pause as well, so this call returns false instead of
        // reconnecting right away.
        connectFailed();
    }
    if (connectFailedAt && Clock::now() - *connectFailedAt < retryAfterFailure) {
        return false;
    }
    xcb = XcbConnection::open(display, connectTimeout, {&xcb_test_id}, retryAfterFailure);
    if (!xcb) {
        connectFailed();
        return false;
    }
    xtest = xcb->has(xcb_test_id);
    connectFailedAt.reset();
    loadKeymap();
    return true;
}

bool X11Keyboard::Connection::loadKeymap() {
    const xcb_setup_t* setup = xcb_get_setup(raw());
    minKeycode = setup->min_keycode;
    maxKeycode = setup->max_keycode;
    // The request takes a count, not a last keycode: keycodes 8 to 255 make 248 rows.
    const auto cookie = xcb_get_keyboard_mapping(
        raw(), minKeycode, static_cast<std::uint8_t>(maxKeycode - minKeycode + 1));
    auto reply = await<xcb_get_keyboard_mapping_reply_t>(cookie.sequence);
    if (!reply) {
        return false;
    }
    keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return true;
}

std::vector<xcb_keycode_t> X11Keyboard::Connection::keycodesFor(xcb_keysym_t sym) const {
    std::vector<xcb_keycode_t> plain;
    std::vector<xcb_keycode_t> shifted;
    if (keysymsPerKeycode <= 0) {
        return plain;
    }
    const int count = static_cast<int>(keysyms.size()) / keysymsPerKeycode;
    for (int i = 0; i < count; ++i) {
        // Row i holds the keysyms of keycode minKeycode + i. With minKeycode 8 and 7 keysyms per
        // keycode, keycode 38 is row 30 and starts at index 210. Column 0 is the key alone, column
        // 1 the key with shift.
        const xcb_keysym_t* row = &keysyms[static_cast<std::size_t>(i * keysymsPerKeycode)];
        const auto code = static_cast<xcb_keycode_t>(minKeycode + i);
        if (row[0] == sym) {
            plain.push_back(code);
        } else if (keysymsPerKeycode > 1 && row[1] == sym) {
            shifted.push_back(code);
        }
    }
    plain.insert(plain.end(), shifted.begin(), shifted.end());
    return plain;
}

std::vector<xcb_keycode_t> X11Keyboard::Connection::keycodesForKey(std::uint16_t key) const {
    std::vector<xcb_keycode_t> codes;
    for (std::uint32_t sym : x11::keysymsFor(key)) {
        for (xcb_keycode_t code : keycodesFor(sym)) {
            codes.push_back(code);
        }
    }
    return codes;
}

std::optional<std::array<std::uint8_t, 32>> X11Keyboard::Connection::keymap() {
    auto reply = await<xcb_query_keymap_reply_t>(xcb_query_keymap(raw()).sequence);
    if (!reply) {
        return std::nullopt;
    }
    // One bit per keycode, 256 in all: keycode 38 is bit 6 of byte 4, which is how isDown() reads
    // it.
    std::array<std::uint8_t, 32> keys{};
    std::memcpy(keys.data(), reply->keys, keys.size());
    return keys;
}

// Just queues the request, so the caller has to flush it to the server. XCB_CURRENT_TIME is zero,
// which XTEST takes as no delay.
void X11Keyboard::Connection::fake(std::uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(raw(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

std::optional<ProcessId> X11Keyboard::Connection::declaredProcess(xcb_window_t window) {
    return xcb->processesOf({window}, deadline(), ProcessLookup::declared).front();
}

xcb_window_t X11Keyboard::Connection::focusedWindowOf(std::int32_t pid) {
    auto focus = await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(raw()).sequence);
    if (!focus) {
        return XCB_NONE;
    }
    // The focus may be inside a client window: climb to the window that names its process.
    constexpr int maxDepth = 32;
    xcb_window_t w = focus->focus;
    for (int depth = 0;
         depth < maxDepth && w != XCB_NONE && w != xcb->root() && w != XCB_INPUT_FOCUS_POINTER_ROOT;
         ++depth) {
        if (const std::optional<ProcessId> owner = declaredProcess(w)) {
            if (*owner == pid) {
                // The window that holds the focus is returned, not the ancestor w that named the
                // process, so events land where typing would.
                return focus->focus;
            }
            // The focus is in another process, so the active window and the stacking order below
            // decide.
            break;
        }
        auto tree = await<xcb_query_tree_reply_t>(xcb_query_tree(raw(), w).sequence);
        if (!tree) {
            return XCB_NONE;
        }
        w = tree->parent;
    }
    if (const std::optional<xcb_window_t> active = xcb->activeWindow(deadline());
        active && declaredProcess(*active) == pid) {
        return *active;
    }
    std::vector<xcb_window_t> stacking = xcb->clients(true, deadline());
    // Turned around so that the search starts at the topmost window.
    std::reverse(stacking.begin(), stacking.end());
    const std::vector<xcb_window_t> own =
        xcb->windowsOf(pid, stacking, deadline(), ProcessLookup::declared);
    return own.empty() ? XCB_NONE : own.front();
}

} // namespace kestrola::platform
