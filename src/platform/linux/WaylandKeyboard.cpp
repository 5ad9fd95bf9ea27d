/*
 * Types keys through a virtual keyboard that the compositor makes for this client. createSource()
 * has to come first: through State::ensure() it connects, builds an xkb keymap and uploads it. The
 * source looks each key up in that keymap and stores the xkb code in the event; post() sends that
 * code, with the modifiers the event's flags ask for around it. Both use the one State the
 * WaylandKeyboard owns, so a source must not outlive its keyboard. post() never connects and drops
 * events while there is no working connection.
 */
#include "platform/linux/WaylandKeyboard.h"

#include "platform/linux/WaylandConnection.h"
#include "platform/linux/X11KeyTable.h"

#include "logging/Logging.h"

#include <wayland-client.h>
#include <wayland-virtual-keyboard-unstable-v1.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kestrola::platform {

using namespace std::chrono_literals;

namespace {

// How long the compositor may take to answer: it answers from its event loop at once.
constexpr auto answerLimit = 1s;

// xkb key codes are the kernel's (evdev) codes plus 8.
constexpr std::uint32_t evdevOffset = 8;

// The time stamp of key events. The cast keeps the low 32 bits, so the value wraps to 0 every 2^32
// ms, about 49.7 days.
std::uint32_t milliseconds() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

// The connection and all that is made on it. `keyboard` is made last, so when it is set, the seat,
// manager and keymap exist as well.
struct WaylandKeyboard::State {
    std::unique_ptr<WaylandConnection> connection;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    // The modifier keys this keyboard pressed for the chord under way.
    std::vector<xkb_keycode_t> latched;
    QString problem;

    ~State() { disconnect(); }

    // Wayland objects go before the connection, because destroying them still needs its display.
    // The pointers are nulled, so a second run, as from the destructor after a failed ensure(),
    // finds nothing left to free.
    void disconnect() {
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (manager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        keyboard = nullptr;
        manager = nullptr;
        seat = nullptr;
        connection.reset();
        if (keyState != nullptr) {
            xkb_state_unref(keyState);
        }
        if (keymap != nullptr) {
            xkb_keymap_unref(keymap);
        }
        if (context != nullptr) {
            xkb_context_unref(context);
        }
        keyState = nullptr;
        keymap = nullptr;
        context = nullptr;
        // These keys were down on the keyboard just destroyed. Kept, they would make post() skip
        // pressing them on the next one.
        latched.clear();
    }

    bool ready() const { return keyboard != nullptr && connection && !connection->lost(); }

    // Connects and makes the virtual keyboard, unless that is done; false, with `problem` set,
    // when keys cannot be sent.
    bool ensure() {
        if (ready()) {
            return true;
        }
        if (connection) {
            // The compositor stopped answering or ended the connection: start again.
            disconnect();
        }
        connection = WaylandConnection::open(answerLimit);
        if (!connection) {
            problem =
                QStringLiteral("Cannot reach the Wayland compositor %1, so Kestrola cannot "
                               "send keys.")
                    .arg(qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0")));
            return false;
        }
        if (!connection->offers(zwp_virtual_keyboard_manager_v1_interface.name)) {
            problem = QStringLiteral("This Wayland desktop offers no virtual keyboard, so Kestrola "
                                     "cannot send keys here.");
            connection.reset();
            return false;
        }
        seat = static_cast<wl_seat*>(connection->bind(wl_seat_interface, 1));
        if (seat == nullptr) {
            problem = QStringLiteral("This Wayland desktop has no seat to send keys to.");
            connection.reset();
            return false;
        }
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        keymap = context != nullptr
                     ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                     : nullptr;
        if (keymap == nullptr) {
            problem = QStringLiteral("Could not make a keyboard map (is xkb-data installed?).");
            disconnect();
            return false;
        }
        keyState = xkb_state_new(keymap);
        manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
        // The compositor needs the keymap before the first key. It reports a refusal as a protocol
        // error, which breaks the connection, so only a round trip reveals it here and not at some
        // later key.
        if (!sendKeymap() || !connection->roundtrip(answerLimit)) {
            problem = QStringLiteral("The Wayland compositor refused Kestrola a virtual keyboard, "
                                     "so it cannot send keys.");
            qCInfo(logging::wayland) << "The virtual keyboard was refused or not answered";
            disconnect();
            return false;
        }
        problem.clear();
        return true;
    }

    // Passes the keymap as the descriptor of an anonymous memory file, since the protocol has the
    // compositor map it. When the text, the file or a write fails, nothing is sent.
    bool sendKeymap() {
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text == nullptr) {
            return false;
        }
        const std::size_t size = std::strlen(text) + 1; // the compositor reads it with its NUL
        const int fd = ::memfd_create("kestrola-keymap", MFD_CLOEXEC);
        bool written = fd >= 0;
        // write() may take only a part: if it accepts 40000 of 50000 bytes, the next turn writes
        // the other 10000. A result of 0 or -1 ends the loop with `written` false.
        for (std::size_t done = 0; written && done < size;) {
            const ssize_t n = ::write(fd, text + done, size - done);
            written = n > 0;
            done += written ? static_cast<std::size_t>(n) : 0;
        }
        std::free(text);
        if (written) {
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
        }
        // libwayland duplicates the descriptor when it queues the request, so this one can be
        // closed before anything is flushed.
        if (fd >= 0) {
            ::close(fd);
        }
        return written;
    }

    // The key of this keymap whose first level types `keysym` in the first layout.
    std::optional<xkb_keycode_t> keycodeFor(std::uint32_t keysym) const {
        // The lowest code wins when several keys carry the symbol. Shifted symbols are not found:
        // on a US layout `a` gives code 38, but `exclam` gives nothing, as it is on the second
        // level of the 1 key.
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
             code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
            // A key without symbols gives count 0 and null `syms`; max() makes a negative count
            // the same empty range.
            if (std::find(syms, syms + std::max(count, 0), keysym) != syms + std::max(count, 0)) {
                return code;
            }
        }
        return std::nullopt;
    }

    // Tries the keysyms in the order the table gives them and takes the first that the keymap has;
    // nothing when it has none.
    std::optional<xkb_keycode_t> keycodeForKey(std::uint16_t key) const {
        for (std::uint32_t keysym : x11::keysymsFor(key)) {
            if (const auto code = keycodeFor(keysym)) {
                return code;
            }
        }
        return std::nullopt;
    }

    void sendKey(xkb_keycode_t code, bool down) {
        // The protocol wants evdev codes: xkb code 38 goes out as 30.
        zwp_virtual_keyboard_v1_key(keyboard, milliseconds(), code - evdevOffset,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                         : WL_KEYBOARD_KEY_STATE_RELEASED);
        // The masks are read after this update, so the press of a Shift key already counts in them
        // and its release no longer does.
        xkb_state_update_key(keyState, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(keyState, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(keyState, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    // Last pressed, first released: Ctrl then Shift down becomes Shift then Ctrl up.
    void releaseLatched() {
        for (auto it = latched.rbegin(); it != latched.rend(); ++it) {
            sendKey(*it, false);
        }
        latched.clear();
    }
};

namespace {

class WaylandEventSource : public KeyEventSource {
public:
    explicit WaylandEventSource(WaylandKeyboard::State& state)
        : state_(state) {}

    std::optional<KeyEvent> createEvent(std::uint16_t key, bool down) override {
        const std::optional<xkb_keycode_t> code = state_.keycodeForKey(key);
        if (!code) {
            return std::nullopt;
        }
        KeyEvent event;
        event.key = key;
        event.down = down;
        event.type = down ? KeyEventType::keyDown : KeyEventType::keyUp;
        // This is the xkb code; sendKey() subtracts the offset later. The flags are not filled in
        // here, though post() reads them to choose the modifiers of a key down.
        event.nativeKey = *code;
        return event;
    }

private:
    WaylandKeyboard::State& state_;
};

} // namespace

WaylandKeyboard::WaylandKeyboard()
    : state_(std::make_unique<State>()) {}

WaylandKeyboard::~WaylandKeyboard() {
    State& s = *state_;
    // state_ is destroyed after this body, and its disconnect() takes the keyboard away, so the
    // releases must be sent here. Without a working connection they could not arrive.
    if (!s.ready()) {
        return;
    }
    // Never leave a modifier of an unfinished chord pressed, and let the compositor take every
    // key before the keyboard goes away with the connection.
    s.releaseLatched();
    s.connection->roundtrip(answerLimit);
}

std::unique_ptr<KeyEventSource> WaylandKeyboard::createSource() {
    if (!state_->ensure()) {
        qCInfo(logging::wayland) << state_->problem;
        return nullptr;
    }
    return std::make_unique<WaylandEventSource>(*state_);
}

bool WaylandKeyboard::keyIsDown(std::uint16_t) {
    // Wayland tells a client about keys only while one of its own surfaces has the focus.
    return false;
}

void WaylandKeyboard::post(const KeyEvent& event) {
    State& s = *state_;
    if (!s.ready()) {
        return;
    }
    const auto code = static_cast<xkb_keycode_t>(event.nativeKey);
    switch (event.type) {
    case KeyEventType::keyDown:
        // Modifiers go down before the key, each as its left-hand key and in the table's order.
        // One that the keymap lacks is skipped.
        for (const x11::ModifierKeysyms& modifier : x11::modifierKeysyms()) {
            if ((event.flags & modifier.flag) == 0) {
                continue;
            }
            const std::optional<xkb_keycode_t> modifierCode = s.keycodeFor(modifier.left);
            // A repeated key down finds its modifiers in `latched` and does not press them again,
            // so each needs just one release.
            if (modifierCode &&
                std::find(s.latched.begin(), s.latched.end(), *modifierCode) == s.latched.end()) {
                s.sendKey(*modifierCode, true);
                s.latched.push_back(*modifierCode);
            }
        }
        s.sendKey(code, true);
        break;
    case KeyEventType::keyUp:
        // The key goes up first, so its release still belongs to the chord.
        s.sendKey(code, false);
        s.releaseLatched();
        break;
    case KeyEventType::flagsChanged:
        s.sendKey(code, event.down);
        break;
    }
    // Until now the requests are only queued. flush() does not wait, so typing is not held up by
    // the compositor.
    s.connection->flush();
}

void WaylandKeyboard::postToProcess(const KeyEvent& event, std::int32_t) {
    // No Wayland protocol delivers keys to one client: the application in front receives it.
    post(event);
}

QString WaylandKeyboard::unavailableReason() {
    return state_->ready() ? QString() : state_->problem;
}

} // namespace kestrola::platform
