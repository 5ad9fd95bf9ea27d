/*
 * Sends key events to an X server and reads which keys are down. A source from createSource()
 * turns key codes into events that carry an X keycode; post() plays those through XTEST, while
 * postToProcess() sends them to a single window. Modifiers that post() presses for a chord are
 * remembered in the shared connection until a key up, or the destructor, releases them. Sources
 * refer to that same connection, so none may outlive its keyboard.
 */
#include "platform/linux/X11Keyboard.h"

#include "platform/linux/X11KeyTable.h"
#include "platform/linux/X11KeyboardConnection.h"

#include "logging/Logging.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <vector>

namespace kestrola::platform {

namespace {

class X11EventSource : public KeyEventSource {
public:
    explicit X11EventSource(X11Keyboard::Connection& connection)
        : connection_(connection) {}

    std::optional<KeyEvent> createEvent(std::uint16_t key, bool down) override {
        const std::vector<xcb_keycode_t> codes = connection_.keycodesForKey(key);
        // No key of the current map produces this symbol, so there is nothing that could be
        // pressed.
        if (codes.empty()) {
            return std::nullopt;
        }
        KeyEvent event;
        event.key = key;
        event.down = down;
        event.type = down ? KeyEventType::keyDown : KeyEventType::keyUp;
        // Several keys may produce the symbol; the first one is used for the press and the release
        // alike.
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
    // Without a live connection nothing can be released.
    if (!x.xcb || x.xcb->lost()) {
        return;
    }
    // Never leave a modifier of an unfinished chord pressed.
    for (auto it = x.latched.rbegin(); it != x.latched.rend(); ++it) {
        x.fake(XCB_KEY_RELEASE, *it);
    }
    x.latched.clear();
    // Input synthesised just before a client hangs up can be lost: wait until the server has
    // taken everything sent.
    x.await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x.raw()).sequence);
}

std::unique_ptr<KeyEventSource> X11Keyboard::createSource() {
    Connection& x = *connection_;
    // XTEST is looked at only after ensure() has succeeded, and the log message below tells the
    // three failures apart in the same order.
    if (!x.ensure() || !x.xtest || !x.answering()) {
        qCInfo(logging::x11) << (!x.xcb     ? "No X display to send keys to"
                                 : !x.xtest ? "The X server lacks XTEST: keys cannot be sent"
                                            : "The X server is not answering");
        return nullptr;
    }
    // The user may have switched layouts since the last shortcut.
    if (!x.loadKeymap()) {
        qCInfo(logging::x11) << "Could not read the keyboard map";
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
    // Any key that produces the symbol counts, not just the one createEvent() would press.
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
        // Without the key state, held modifiers cannot be told from free ones, so nothing is sent.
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
            // Only modifiers pressed here are latched, so the key up does not release one the user
            // holds. For Ctrl+Shift+N with Shift held by hand, Ctrl is pressed and latched, then N
            // is pressed; the key up releases N, then Ctrl.
            if (!held && !codes.empty()) {
                x.fake(XCB_KEY_PRESS, codes.front());
                x.latched.push_back(codes.front());
            }
        }
        x.fake(XCB_KEY_PRESS, code);
        break;
    }
    case KeyEventType::keyUp:
        // The key goes up before its modifiers, so the application sees the release as part of the
        // chord.
        x.fake(XCB_KEY_RELEASE, code);
        for (auto it = x.latched.rbegin(); it != x.latched.rend(); ++it) {
            x.fake(XCB_KEY_RELEASE, *it);
        }
        x.latched.clear();
        break;
    case KeyEventType::flagsChanged:
        // A modifier sent as an event of its own is not latched; the caller has to send its
        // release.
        x.fake(event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code);
        break;
    }
    // xcb buffers requests, so without this the keys could wait until something else is sent.
    x.xcb->flush();
}

void X11Keyboard::postToProcess(const KeyEvent& event, std::int32_t pid) {
    Connection& x = *connection_;
    if (!x.ensure()) {
        return;
    }
    const xcb_window_t target = x.focusedWindowOf(pid);
    if (target == XCB_NONE || !x.xcb) {
        qCInfo(logging::x11) << "No window of process" << pid << "to send a key to";
        return;
    }
    xcb_key_press_event_t e{};
    e.response_type = event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    e.detail = static_cast<xcb_keycode_t>(event.nativeKey);
    e.time = XCB_CURRENT_TIME;
    e.root = x.xcb->root();
    e.event = target;
    e.child = XCB_NONE;
    e.state = 0;
    e.same_screen = 1;
    const std::uint32_t mask = event.down ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    // xcb_send_event reads exactly 32 bytes from the pointer it is given.
    static_assert(sizeof e == 32, "X events are 32 bytes");
    // Propagation is off (0), so the event does not travel on to the target's parent windows.
    xcb_send_event(x.raw(), 0, target, mask, reinterpret_cast<const char*>(&e));
    x.xcb->flush();
}

} // namespace kestrola::platform
