#pragma once

// X servers and a recording client for the X11 keyboard tests.

#include "support/XSession.h"
#include "support/XcbProperty.h"

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestrola::test {

struct Received {
    bool press;
    xcb_keycode_t code;
    std::uint16_t state;
    bool synthetic;
};

// A mapped, focused window that records the key events it receives, and an XTest "user" that
// can hold keys down.
class RecordingWindow {
public:
    QString open() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) != 0) {
            return QStringLiteral("cannot connect to the test display");
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        // A busy machine may hold a key past the repeat delay; the order of events is what
        // these tests check, so the server does not repeat keys.
        const std::uint32_t repeatOff = XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(c_, XCB_KB_AUTO_REPEAT_MODE, &repeatOff);
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, internAtom(c_, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Openbox announces itself a moment before it handles map requests; one sent in that
        // moment is lost, so ask again until the window shows.
        for (int attempt = 0; attempt < 20 && !mapped_; ++attempt) {
            xcb_map_window(c_, window_);
            xcb_flush(c_);
            waitUntil([&] { return mapped_; }, std::chrono::milliseconds(250));
        }
        if (!mapped_) {
            return QStringLiteral("the test window was not mapped");
        }
        loadKeymap();
        return focus() ? QString() : QStringLiteral("the test window did not get the focus");
    }

    ~RecordingWindow() {
        if (c_ != nullptr) {
            xcb_disconnect(c_);
        }
    }

    bool focus() {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        return waitUntil([&] {
            auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
            const bool focused = reply != nullptr && reply->focus == window_;
            std::free(reply);
            return focused;
        });
    }

    xcb_keycode_t keycode(xcb_keysym_t sym) const {
        for (std::size_t i = 0; i * perCode_ < syms_.size(); ++i) {
            if (syms_[i * perCode_] == sym) {
                return static_cast<xcb_keycode_t>(minCode_ + i);
            }
        }
        return 0;
    }

    // What the user does with the physical keyboard.
    void hold(xcb_keysym_t sym, bool down) {
        xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(sym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
        waitUntil([&] { return isDown(sym) == down; });
    }

    bool isDown(xcb_keysym_t sym) {
        auto* reply = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
        const xcb_keycode_t code = keycode(sym);
        const bool down = reply != nullptr && (reply->keys[code / 8] & (1 << (code % 8))) != 0;
        std::free(reply);
        return down;
    }

    // Waits (generously) until `count` key events arrived.
    const std::vector<Received>& waitForEvents(std::size_t count) {
        waitUntil([&] { return received_.size() >= count; });
        return received_;
    }

    void clear() {
        pump();
        received_.clear();
    }

    template <typename Predicate>
    bool waitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) {
                return true;
            }
            pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&pfd, 1, 10);
        }
        return false;
    }

private:
    void loadKeymap() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        minCode_ = setup->min_keycode;
        auto* reply = xcb_get_keyboard_mapping_reply(
            c_,
            xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                     setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        perCode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }

    void pump() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                if (key->event == window_) {
                    received_.push_back({type == XCB_KEY_PRESS, key->detail, key->state,
                                         (event->response_type & 0x80) != 0});
                }
            } else if (type == XCB_MAP_NOTIFY) {
                mapped_ = true;
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    bool mapped_ = false;
    xcb_keycode_t minCode_ = 0;
    std::size_t perCode_ = 1;
    std::vector<xcb_keysym_t> syms_;
    std::vector<Received> received_;
};

// A socket bound to display `n`'s abstract address, the one X clients try first; −1 when
// another process holds it. The caller closes it.
inline int bindDisplaySocket(int n) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QStringLiteral("/tmp/.X11-unix/X%1").arg(n).toLatin1();
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display number nobody serves: neither its socket file nor its abstract socket exists.
inline int freeDisplayNumber() {
    for (int n = 4000 + ::getpid() % 1000;; ++n) {
        if (::access(qPrintable(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)), F_OK) == 0) {
            continue;
        }
        const int fd = bindDisplaySocket(n);
        if (fd >= 0) {
            ::close(fd);
            return n;
        }
    }
}

} // namespace kestrola::test
