#pragma once

// The X connection behind X11Keyboard: every question to the server waits a bounded time, so a
// frozen server cannot freeze the caller.

#include "platform/linux/X11Keyboard.h"

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::platform {

// A reply the server allocated, freed with it.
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

struct X11Keyboard::Connection {
    using Clock = std::chrono::steady_clock;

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

    void disconnect();
    void connectFailed();

    // A connection that can take requests; a silent server still takes them (releasing a key
    // needs no answer), so only questions are refused for a while.
    bool ensure();

    // Whether the server may be asked something that needs an answer.
    bool answering();

    // The reply to request `sequence`, waited for a bounded time; none on an error, a lost
    // connection or a server that does not answer (which is then not asked again for a while).
    void* awaitReply(unsigned int sequence);
    template <typename Reply> Freed<Reply> await(unsigned int sequence) {
        return Freed<Reply>(static_cast<Reply*>(awaitReply(sequence)));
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
    std::optional<xcb_atom_t> atom(const char* name);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::optional<std::int32_t> pidOf(xcb_window_t window, xcb_atom_t pidAtom);
};

} // namespace kestrola::platform
