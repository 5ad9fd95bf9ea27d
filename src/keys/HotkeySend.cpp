#include "keys/Hotkey.h"

#include "logging/Logging.h"
#include "platform/Keyboard.h"
#include "tasks/MainThreadTask.h"

#include <utility>

namespace kestrola {

namespace hotkeymessage {
QString disabled() {
    return QStringLiteral("hotkey disabled.");
}
QString otherModifier() {
    return QStringLiteral("Another modifier would change this shortcut.");
}
QString keyboardUnavailable() {
    return QStringLiteral("Keyboard unavailable.");
}
QString cannotCreate() {
    return QString::fromUtf16(u"Couldn\u2019t create keyboard shortcut.");
}
} // namespace hotkeymessage

namespace {

using platform::KeyEvent;

struct ModifierKeys {
    std::uint64_t mask;
    std::initializer_list<std::uint16_t> keys;
};

// Which physical keys produce each modifier, asked in this order.
const ModifierKeys modifierKeys[] = {
    {keyflag::ctrl, {keycode::leftCtrl, keycode::rightCtrl}},
    {keyflag::alt, {keycode::leftAlt, keycode::rightAlt}},
    {keyflag::super, {keycode::leftSuper, keycode::rightSuper}},
    {keyflag::shift, {keycode::leftShift, keycode::rightShift}},
    {keyflag::fn, {keycode::fn}},
};

std::uint64_t heldModifiers(const Hotkey::KeyIsDown& keyIsDown) {
    std::uint64_t flags = 0;
    for (const ModifierKeys& row : modifierKeys) {
        for (std::uint16_t key : row.keys) {
            if (keyIsDown(key)) {
                flags |= row.mask;
                break;
            }
        }
    }
    return flags;
}

// Keys that applications take as navigation and that reach a background process only when
// delivered to it directly.
bool isDirectDeliveryKey(std::uint16_t key) {
    return key == keycode::escape || key == keycode::pageUp || key == keycode::pageDown;
}

std::uint64_t uptimeNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The second gap of a double tap is longer so that the two taps read as separate presses.
std::chrono::milliseconds pauseBefore(std::size_t event) {
    using namespace std::chrono_literals;
    return event == 2 ? 85ms : 45ms;
}

} // namespace

QCoro::Task<std::optional<QString>>
sendHotkey(Hotkey hotkey, platform::Keyboard& keyboard, std::optional<Hotkey::Chord> custom,
           std::optional<std::int32_t> targetPID, Hotkey::KeyIsDown keyIsDown,
           Hotkey::SendDirect sendDirect, Hotkey::Post post, HotkeyPause pause) {
    if (!keyIsDown) {
        keyIsDown = [&keyboard](std::uint16_t key) { return keyboard.keyIsDown(key); };
    }
    if (!sendDirect) {
        sendDirect = [&keyboard](const KeyEvent& e, std::int32_t pid) {
            keyboard.postToProcess(e, pid);
        };
    }
    if (!post) {
        post = [&keyboard](const KeyEvent& e) { keyboard.post(e); };
    }

    const std::vector<Hotkey::Stroke> strokes = hotkey.strokes(custom);
    if (strokes.empty()) {
        co_return hotkeymessage::disabled();
    }
    const Hotkey::Stroke& first = strokes.front();
    const bool direct = isDirectDeliveryKey(first.key) && first.flags == 0 && targetPID;

    // A modifier the user holds would join the shortcut and make it another one. A double tap
    // is a modifier itself, and direct delivery carries no modifiers at all.
    if (!direct && first.type == KeyEventType::keyDown) {
        if ((heldModifiers(keyIsDown) & ~first.flags) != 0) {
            qCInfo(logging::actions) << "Hotkey refused: the user holds another modifier";
            co_return hotkeymessage::otherModifier();
        }
    }

    std::unique_ptr<platform::KeyEventSource> source = keyboard.createSource();
    if (!source) {
        qCInfo(logging::actions) << "Hotkey not sent: no keyboard to send it with";
        const QString reason = keyboard.unavailableReason();
        co_return reason.isEmpty() ? hotkeymessage::keyboardUnavailable() : reason;
    }

    // Every event exists before the first is posted, so a sequence is never left half sent.
    std::vector<KeyEvent> events;
    events.reserve(strokes.size());
    for (const Hotkey::Stroke& stroke : strokes) {
        const bool down = stroke.type == KeyEventType::keyDown ||
                          (stroke.type == KeyEventType::flagsChanged && stroke.flags != 0);
        std::optional<KeyEvent> event = source->createEvent(stroke.key, down);
        if (!event) {
            qCInfo(logging::actions)
                << "Hotkey not sent: a key has no counterpart on this keyboard";
            co_return hotkeymessage::cannotCreate();
        }
        event->type = stroke.type;
        event->flags = stroke.flags;
        events.push_back(*event);
    }

    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0) {
            co_await pause(pauseBefore(i));
        }
        KeyEvent& event = events[i];
        event.timestampNs = uptimeNs();
        if (direct) {
            event.flags = 0;
            sendDirect(event, *targetPID);
        } else {
            // The key up reports what is held now, so no modifier of the shortcut stays stuck.
            if (event.type == KeyEventType::keyUp) {
                event.flags = heldModifiers(keyIsDown);
            }
            post(event);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Hotkey::send(platform::Keyboard& keyboard,
                                                 std::optional<Chord> custom,
                                                 std::optional<std::int32_t> targetPID,
                                                 KeyIsDown keyIsDown, SendDirect sendDirect,
                                                 Post post) const {
    // Not a coroutine itself: the task must not refer to this Hotkey, which may be a temporary.
    return sendHotkey(*this, keyboard, std::move(custom), targetPID, std::move(keyIsDown),
                      std::move(sendDirect), std::move(post),
                      [](std::chrono::milliseconds pause) { return sleepFor(pause); });
}

} // namespace kestrola
