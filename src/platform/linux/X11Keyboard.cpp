#include "platform/linux/X11Keyboard.h"

#include "platform/linux/X11KeyTable.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

namespace kestrola::platform {

namespace {

using Clock = std::chrono::steady_clock;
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

template <typename T> struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    Freed() = default;
    explicit Freed(T* value)
        : p(value) {}
    Freed(Freed&& other) noexcept
        : p(std::exchange(other.p, nullptr)) {}
    Freed& operator=(Freed&&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

struct X11Keyboard::Connection {
    std::string display;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    bool xtest = false;
    // When connecting last failed, and when the server last left a question unanswered.
    std::optional<Clock::time_point> connectFailedAt;
    std::optional<Clock::time_point> silentAt;

    // The server's key map: keysyms per keycode, from minKeycode on.
    xcb_keycode_t minKeycode = 0;
    xcb_keycode_t maxKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;

    // Modifier keys pressed for the chord being sent, released with its key.
    std::vector<xcb_keycode_t> latched;

    ~Connection() { disconnect(); }

    void disconnect() {
        if (c != nullptr) {
            xcb_disconnect(c);
            c = nullptr;
        }
        latched.clear();
    }

    void connectFailed() {
        disconnect();
        connectFailedAt = Clock::now();
    }

    // A connection that can take requests; a silent server still takes them (releasing a key
    // needs no answer), so only questions are refused for a while.
    bool ensure() {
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

    // Whether the server may be asked something that needs an answer.
    bool answering() {
        if (silentAt && Clock::now() - *silentAt < retryAfterFailure) {
            return false;
        }
        silentAt.reset();
        return true;
    }

    // Waits for a reply, at most replyTimeout; a server that does not answer is not asked again
    // for a while.
    template <typename Reply> Freed<Reply> await(unsigned int sequence) {
        if (!answering()) {
            xcb_discard_reply(c, sequence);
            return {};
        }
        const Clock::time_point deadline = Clock::now() + replyTimeout;
        xcb_flush(c);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
                std::free(error);
                return Freed<Reply>(static_cast<Reply*>(reply));
            }
            if (xcb_connection_has_error(c) != 0) {
                return {};
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) {
                xcb_discard_reply(c, sequence);
                silentAt = Clock::now();
                return {};
            }
            pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    bool loadKeymap() {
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

    // Keycodes typing `sym` without a modifier come first, then those that need shift.
    std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t sym) const {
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

    std::vector<xcb_keycode_t> keycodesForKey(std::uint16_t key) const {
        std::vector<xcb_keycode_t> codes;
        for (std::uint32_t sym : x11::keysymsFor(key)) {
            for (xcb_keycode_t code : keycodesFor(sym)) {
                codes.push_back(code);
            }
        }
        return codes;
    }

    // The keys down now, as a bit per keycode; none when the server cannot tell.
    std::optional<std::array<std::uint8_t, 32>> keymap() {
        auto reply = await<xcb_query_keymap_reply_t>(xcb_query_keymap(c).sequence);
        if (!reply) {
            return std::nullopt;
        }
        std::array<std::uint8_t, 32> keys{};
        std::memcpy(keys.data(), reply->keys, keys.size());
        return keys;
    }

    static bool isDown(const std::array<std::uint8_t, 32>& keys, xcb_keycode_t code) {
        return (keys[code / 8] & (1u << (code % 8))) != 0;
    }

    void fake(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    std::optional<xcb_atom_t> atom(const char* name) {
        auto reply = await<xcb_intern_atom_reply_t>(
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence);
        if (!reply) {
            return std::nullopt;
        }
        return reply->atom;
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type) {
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

    std::optional<std::int32_t> pidOf(xcb_window_t window, xcb_atom_t pidAtom) {
        const std::vector<std::uint32_t> pid = cardinals(window, pidAtom, XCB_ATOM_CARDINAL);
        if (pid.empty()) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(pid.front());
    }

    // The focused window when it belongs to `pid`; else that process's active or topmost window.
    xcb_window_t focusedWindowOf(std::int32_t pid) {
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
};

namespace {

class X11EventSource : public KeyEventSource {
public:
    explicit X11EventSource(X11Keyboard::Connection& connection)
        : connection_(connection) {}

    std::optional<KeyEvent> createEvent(std::uint16_t key, bool down) override {
        const std::vector<xcb_keycode_t> codes = connection_.keycodesForKey(key);
        if (codes.empty()) {
            return std::nullopt;
        }
        KeyEvent event;
        event.key = key;
        event.down = down;
        event.type = down ? KeyEventType::keyDown : KeyEventType::keyUp;
        event.nativeKey = codes.front();
        return event;
    }

private:
    X11Keyboard::Connection& connection_;
};

} // namespace

X11Keyboard::X11Keyboard(QString display)
    : connection_(std::make_unique<Connection>()) {
    connection_->display = display.toStdString();
}

X11Keyboard::~X11Keyboard() {
    Connection& x = *connection_;
    if (x.c == nullptr || xcb_connection_has_error(x.c) != 0) {
        return;
    }
    // Never leave a modifier of an unfinished chord pressed.
    for (auto it = x.latched.rbegin(); it != x.latched.rend(); ++it) {
        x.fake(XCB_KEY_RELEASE, *it);
    }
    x.latched.clear();
    // Input synthesised just before a client hangs up can be lost: wait until the server has
    // taken everything sent.
    x.await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x.c).sequence);
}

std::unique_ptr<KeyEventSource> X11Keyboard::createSource() {
    Connection& x = *connection_;
    if (!x.ensure() || !x.xtest || !x.answering()) {
        return nullptr;
    }
    // The user may have switched layouts since the last shortcut.
    if (!x.loadKeymap()) {
        return nullptr;
    }
    return std::make_unique<X11EventSource>(x);
}

bool X11Keyboard::keyIsDown(std::uint16_t key) {
    Connection& x = *connection_;
    if (!x.ensure()) {
        return false;
    }
    const std::vector<xcb_keycode_t> codes = x.keycodesForKey(key);
    if (codes.empty()) {
        return false;
    }
    const auto keys = x.keymap();
    if (!keys) {
        return false;
    }
    return std::any_of(codes.begin(), codes.end(),
                       [&](xcb_keycode_t code) { return Connection::isDown(*keys, code); });
}

void X11Keyboard::post(const KeyEvent& event) {
    Connection& x = *connection_;
    if (!x.ensure() || !x.xtest) {
        return;
    }
    const auto code = static_cast<xcb_keycode_t>(event.nativeKey);
    switch (event.type) {
    case KeyEventType::keyDown: {
        // X events carry no modifier flags: the chord's modifiers are pressed around its key,
        // except those the user already holds.
        const auto keys = x.keymap();
        if (!keys) {
            return;
        }
        for (const x11::ModifierKeysyms& modifier : x11::modifierKeysyms()) {
            if ((event.flags & modifier.flag) == 0) {
                continue;
            }
            std::vector<xcb_keycode_t> codes = x.keycodesFor(modifier.left);
            const std::vector<xcb_keycode_t> right = x.keycodesFor(modifier.right);
            codes.insert(codes.end(), right.begin(), right.end());
            const bool held = std::any_of(codes.begin(), codes.end(), [&](xcb_keycode_t c) {
                return Connection::isDown(*keys, c);
            });
            if (!held && !codes.empty()) {
                x.fake(XCB_KEY_PRESS, codes.front());
                x.latched.push_back(codes.front());
            }
        }
        x.fake(XCB_KEY_PRESS, code);
        break;
    }
    case KeyEventType::keyUp:
        x.fake(XCB_KEY_RELEASE, code);
        for (auto it = x.latched.rbegin(); it != x.latched.rend(); ++it) {
            x.fake(XCB_KEY_RELEASE, *it);
        }
        x.latched.clear();
        break;
    case KeyEventType::flagsChanged:
        x.fake(event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code);
        break;
    }
    xcb_flush(x.c);
}

void X11Keyboard::postToProcess(const KeyEvent& event, std::int32_t pid) {
    Connection& x = *connection_;
    if (!x.ensure()) {
        return;
    }
    const xcb_window_t target = x.focusedWindowOf(pid);
    if (target == XCB_NONE || x.c == nullptr) {
        return;
    }
    xcb_key_press_event_t e{};
    e.response_type = event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = static_cast<xcb_keycode_t>(event.nativeKey);
    e.time = XCB_CURRENT_TIME;
    e.root = x.root;
    e.event = target;
    e.child = XCB_NONE;
    e.state = 0;
    e.same_screen = 1;
    const std::uint32_t mask = event.down ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    static_assert(sizeof e == 32, "X events are 32 bytes");
    xcb_send_event(x.c, 0, target, mask, reinterpret_cast<const char*>(&e));
    xcb_flush(x.c);
}

} // namespace kestrola::platform
