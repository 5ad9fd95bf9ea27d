#include "platform/linux/X11KeyboardConnection.h"

#include "platform/linux/X11KeyTable.h"

#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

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

struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    bool xtest = false;
};

// Connecting waits for the server's set-up reply, which a frozen server never sends: connect on
// a helper thread and give up waiting after a while. A late connection is closed by the helper.
xcb_connection_t* connectWithin(const std::string& display, int& screen, bool& xtest) {
    auto attempt = std::make_shared<ConnectAttempt>();
    std::thread([attempt, display] {
        int screenNumber = 0;
        xcb_connection_t* c =
            xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
        bool hasXtest = false;
        if (xcb_connection_has_error(c) == 0) {
            const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
            hasXtest = ext != nullptr && ext->present != 0;
        }
        std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned) {
            xcb_disconnect(c);
            return;
        }
        attempt->connection = c;
        attempt->screen = screenNumber;
        attempt->xtest = hasXtest;
        attempt->done = true;
        attempt->finished.notify_all();
    }).detach();

    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, connectTimeout, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    screen = attempt->screen;
    xtest = attempt->xtest;
    return attempt->connection;
}

} // namespace

void X11Keyboard::Connection::disconnect() {
    if (c != nullptr) {
        xcb_disconnect(c);
        c = nullptr;
    }
    latched.clear();
}

void X11Keyboard::Connection::connectFailed() {
    disconnect();
    connectFailedAt = Clock::now();
}

bool X11Keyboard::Connection::ensure() {
    if (c != nullptr) {
        if (xcb_connection_has_error(c) == 0) {
            return true;
        }
        connectFailed();
    }
    if (connectFailedAt && Clock::now() - *connectFailedAt < retryAfterFailure) {
        return false;
    }
    int screenNumber = 0;
    silentAt.reset();
    c = connectWithin(display, screenNumber, xtest);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        connectFailed();
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    root = it.rem > 0 ? it.data->root : XCB_NONE;
    connectFailedAt.reset();
    loadKeymap();
    return true;
}

bool X11Keyboard::Connection::answering() {
    if (silentAt && Clock::now() - *silentAt < retryAfterFailure) {
        return false;
    }
    silentAt.reset();
    return true;
}

void* X11Keyboard::Connection::awaitReply(unsigned int sequence) {
    if (!answering()) {
        xcb_discard_reply(c, sequence);
        return nullptr;
    }
    const Clock::time_point deadline = Clock::now() + replyTimeout;
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(c) != 0) {
            return nullptr;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            xcb_discard_reply(c, sequence);
            silentAt = Clock::now();
            return nullptr;
        }
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
    }
}

bool X11Keyboard::Connection::loadKeymap() {
    const xcb_setup_t* setup = xcb_get_setup(c);
    minKeycode = setup->min_keycode;
    maxKeycode = setup->max_keycode;
    const auto cookie = xcb_get_keyboard_mapping(
        c, minKeycode, static_cast<std::uint8_t>(maxKeycode - minKeycode + 1));
    auto reply = await<xcb_get_keyboard_mapping_reply_t>(cookie.sequence);
    if (!reply) {
        return false;
    }
    keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.p);
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.p));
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
    auto reply = await<xcb_query_keymap_reply_t>(xcb_query_keymap(c).sequence);
    if (!reply) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> keys{};
    std::memcpy(keys.data(), reply->keys, keys.size());
    return keys;
}

void X11Keyboard::Connection::fake(std::uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

std::optional<xcb_atom_t> X11Keyboard::Connection::atom(const char* name) {
    auto reply = await<xcb_intern_atom_reply_t>(
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence);
    if (!reply) {
        return std::nullopt;
    }
    return reply->atom;
}

std::vector<std::uint32_t>
X11Keyboard::Connection::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    auto reply = await<xcb_get_property_reply_t>(
        xcb_get_property(c, 0, window, property, type, 0, 4096).sequence);
    std::vector<std::uint32_t> values;
    if (!reply || reply->format != 32 || reply->type != type) {
        return values;
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.p));
    values.assign(data, data + xcb_get_property_value_length(reply.p) / 4);
    return values;
}

std::optional<std::int32_t> X11Keyboard::Connection::pidOf(xcb_window_t window,
                                                           xcb_atom_t pidAtom) {
    const std::vector<std::uint32_t> pid = cardinals(window, pidAtom, XCB_ATOM_CARDINAL);
    if (pid.empty()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(pid.front());
}

xcb_window_t X11Keyboard::Connection::focusedWindowOf(std::int32_t pid) {
    const std::optional<xcb_atom_t> pidAtom = atom("_NET_WM_PID");
    if (!pidAtom) {
        return XCB_NONE;
    }
    auto focus = await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence);
    if (!focus) {
        return XCB_NONE;
    }
    // The focus may be inside a client window: climb to the window that names its process.
    constexpr int maxDepth = 32;
    xcb_window_t w = focus->focus;
    for (int depth = 0;
         depth < maxDepth && w != XCB_NONE && w != root && w != XCB_INPUT_FOCUS_POINTER_ROOT;
         ++depth) {
        if (const std::optional<std::int32_t> owner = pidOf(w, *pidAtom)) {
            if (*owner == pid) {
                return focus->focus;
            }
            break;
        }
        auto tree = await<xcb_query_tree_reply_t>(xcb_query_tree(c, w).sequence);
        if (!tree) {
            return XCB_NONE;
        }
        w = tree->parent;
    }
    if (const std::optional<xcb_atom_t> active = atom("_NET_ACTIVE_WINDOW")) {
        const std::vector<std::uint32_t> window = cardinals(root, *active, XCB_ATOM_WINDOW);
        if (!window.empty() && window.front() != XCB_NONE &&
            pidOf(window.front(), *pidAtom) == pid) {
            return window.front();
        }
    }
    if (const std::optional<xcb_atom_t> stacking = atom("_NET_CLIENT_LIST_STACKING")) {
        const std::vector<std::uint32_t> clients = cardinals(root, *stacking, XCB_ATOM_WINDOW);
        for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
            if (pidOf(*it, *pidAtom) == pid) {
                return *it;
            }
        }
    }
    return XCB_NONE;
}

} // namespace kestrola::platform
