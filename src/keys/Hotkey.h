#pragma once

#include "platform/KeyCodes.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrola {

namespace platform {
class Keyboard;
struct KeyEvent;
} // namespace platform

// A hotkey preset. The raw value is the stored form; `label()` is what the user sees.
class Hotkey {
public:
    // The case names come from the other desktop's keyboard; on this one they are:
    enum Value : std::uint8_t {
        space,        // Alt+Space
        shiftSpace,   // Alt+Shift+Space
        commandSpace, // Ctrl+Alt+Shift+Space
        fn,           // a double tap of Fn, which cannot be sent here
        option,       // a double tap of the left Alt key
        rightOption,  // a double tap of the right Alt key
        rightCommand, // a double tap of the right Ctrl key
        control,      // a double tap of the left Super key
        rightControl, // a double tap of the right Super key
        none,
        custom,
    };

    // A recorded key chord.
    struct Chord {
        std::uint16_t key = 0;
        std::uint64_t flags = 0;
        // The stored label, in the stored form's modifier symbols (⌘ Ctrl, ⌥ Alt, ⌃ Super,
        // ⇧ Shift); show `displayLabel()` instead.
        QString label;
        friend bool operator==(const Chord&, const Chord&) = default;

        // The chord in this desktop's key names, such as "Ctrl+Shift+K" or "Page Up": built from
        // the key code and flags, with the stored label's key name for a key this program has no
        // name for.
        QString displayLabel() const;
    };

    // One synthetic keyboard event.
    struct Stroke {
        std::uint16_t key = 0;
        std::uint64_t flags = 0;
        KeyEventType type = KeyEventType::keyDown;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };

    constexpr Hotkey(Value value)
        : value_(value) {}

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // The case whose stored form is exactly `raw`, or none.
    static std::optional<Hotkey> fromRawValue(const QString& raw);
    // The stored form, such as "⌥ Space" for Alt+Space.
    QString rawValue() const;

    // What menus, the panel and `kestrola send` show: the preset in this desktop's key names,
    // such as "Alt+Space" or "Double-tap Right Ctrl".
    QString label() const;
    // The case whose label or stored form is exactly `text`, or none.
    static std::optional<Hotkey> fromLabel(const QString& text);

    // Why this preset cannot be sent on this desktop, for menus to list it disabled; none when
    // it can be.
    std::optional<QString> unavailableReason() const;

    // Every case, in menu order.
    static const std::array<Hotkey, 11>& allCases();

    // The event sequence of this hotkey; `custom` uses the chord, when there is one.
    std::vector<Stroke> strokes(const std::optional<Chord>& custom) const;

    using KeyIsDown = std::function<bool(std::uint16_t key)>;
    // Here: a synthetic event sent to the focused window of process `pid`.
    using SendDirect = std::function<void(const platform::KeyEvent& event, std::int32_t pid)>;
    // Here: XTest input at the X server, which the focused window receives as if typed.
    using Post = std::function<void(const platform::KeyEvent& event)>;

    // Posts this hotkey's strokes through `keyboard`, pausing between events without blocking the
    // main thread. Gives nothing when every event was posted, else the message to show. Empty
    // function arguments stand for the keyboard's own key state, delivery to one process and
    // system-wide delivery. `keyboard` must outlive the task.
    QCoro::Task<std::optional<QString>> send(platform::Keyboard& keyboard,
                                             std::optional<Chord> custom,
                                             std::optional<std::int32_t> targetPID,
                                             KeyIsDown keyIsDown = {}, SendDirect sendDirect = {},
                                             Post post = {}) const;

private:
    Value value_;
};

// The messages Hotkey::send gives; callers put the gesture's prefix in front.
namespace hotkeymessage {
QString disabled();
QString otherModifier();
QString keyboardUnavailable();
QString cannotCreate();
} // namespace hotkeymessage

// Hotkey::send with the pause between events replaced, so that the order of events and pauses
// can be checked without a clock.
using HotkeyPause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

QCoro::Task<std::optional<QString>>
sendHotkey(Hotkey hotkey, platform::Keyboard& keyboard, std::optional<Hotkey::Chord> custom,
           std::optional<std::int32_t> targetPID, Hotkey::KeyIsDown keyIsDown,
           Hotkey::SendDirect sendDirect, Hotkey::Post post, HotkeyPause pause);

} // namespace kestrola
