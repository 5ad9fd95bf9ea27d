#pragma once

// The X connection behind X11Keyboard: every question to the server waits a bounded time, so a
// frozen server cannot freeze the caller.

#include "platform/linux/X11Keyboard.h"
#include "platform/linux/XcbConnection.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::platform {

struct X11Keyboard::Connection {
    using Clock = XcbConnection::Clock;

    std::string display;
    std::unique_ptr<XcbConnection> xcb;
    bool xtest = false;
    // When connecting last failed.
    std::optional<Clock::time_point> connectFailedAt;

    // The server's key map: keysyms per keycode, from minKeycode on.
    xcb_keycode_t minKeycode = 0;
    xcb_keycode_t maxKeycode = 0;
    int keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;

    // Modifier keys pressed for the chord being sent, released with its key.
    std::vector<xcb_keycode_t> latched;

    ~Connection() { disconnect(); }

    xcb_connection_t* raw() const { return xcb ? xcb->raw() : nullptr; }
    void disconnect();
    void connectFailed();

    // A connection that can take requests; a silent server still takes them (releasing a key
    // needs no answer), so only questions are refused for a while.
    bool ensure();

    // Whether the server may be asked something that needs an answer.
    bool answering() const { return xcb && xcb->answering(); }

    // The reply to request `sequence`, waited for a bounded time; none on an error, a lost
    // connection or a server that does not answer (which is then not asked again for a while).
    template <typename Reply> XcbReply<Reply> await(unsigned int sequence) {
        return xcb->reply<Reply>(sequence, deadline());
    }

    bool loadKeymap();
    // Keycodes typing `sym` without a modifier come first, then those that need shift.
    std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t sym) const;
    std::vector<xcb_keycode_t> keycodesForKey(std::uint16_t key) const;

    // The keys down now, as a bit per keycode; none when the server cannot tell.
    std::optional<std::array<std::uint8_t, 32>> keymap();
    static bool isDown(const std::array<std::uint8_t, 32>& keys, xcb_keycode_t code) {
        return (keys[code / 8] & (1u << (code % 8))) != 0;
    }

    void fake(std::uint8_t type, xcb_keycode_t code);

    // The focused window when it belongs to `pid`; else that process's active or topmost window.
    xcb_window_t focusedWindowOf(std::int32_t pid);

private:
    static Clock::time_point deadline();
    std::optional<ProcessId> declaredProcess(xcb_window_t window);
};

} // namespace kestrola::platform
