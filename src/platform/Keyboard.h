#pragma once

#include "platform/KeyCodes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrola::platform {

// One synthetic keyboard event. Key codes and flags are those of KeyCodes.h; `nativeKey` is what
// the keyboard that made the event found for `key`.
struct KeyEvent {
    std::uint16_t key = 0;
    bool down = false;
    KeyEventType type = KeyEventType::keyDown;
    std::uint64_t flags = 0;
    std::uint64_t timestampNs = 0; // monotonic uptime when the event was posted
    std::uint32_t nativeKey = 0;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Makes events for one sequence; lives for one send.
class KeyEventSource {
public:
    virtual ~KeyEventSource() = default;

    // An event for the key, pressed or released; none when this keyboard has no such key.
    // Type and flags are set by the caller afterwards.
    virtual std::optional<KeyEvent> createEvent(std::uint16_t key, bool down) = 0;
};

// The keyboard as the core needs it: synthesise events, read which keys are held, and deliver
// events either where hardware events enter the system or to one process.
//
// Failure: createSource() gives null when no keyboard event system can be reached (no display,
// no input synthesis); the other operations never block for long and never fail outwardly: an
// unreachable keyboard reports every key as up and drops the events it is given.
class Keyboard {
public:
    virtual ~Keyboard() = default;

    virtual std::unique_ptr<KeyEventSource> createSource() = 0;

    // Whether the physical key with this key code is down now.
    virtual bool keyIsDown(std::uint16_t key) = 0;

    // Delivers the event as if it came from the hardware: the application in front receives it.
    virtual void post(const KeyEvent& event) = 0;

    // Delivers the event only to the focused window of process `pid`.
    virtual void postToProcess(const KeyEvent& event, std::int32_t pid) = 0;

    // Why createSource() last gave null, in a sentence for the user; empty when this keyboard
    // has nothing to add to "Keyboard unavailable.".
    virtual QString unavailableReason() { return {}; }
};

} // namespace kestrola::platform
