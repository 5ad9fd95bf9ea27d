#pragma once

#include <QCoroTask>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrola {

namespace platform {
class Keyboard;
struct KeyEvent;
} // namespace platform

// Key codes and modifier flags use one portable form everywhere (stored settings, built-in
// commands): 16-bit virtual key codes and a 64-bit modifier mask. The keyboard layer of each
// desktop translates them.
namespace keyflag {
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;
constexpr std::uint64_t fn = 0x800000;
constexpr std::uint64_t leftControlDevice = 0x01;
constexpr std::uint64_t rightControlDevice = 0x2000;
constexpr std::uint64_t leftOptionDevice = 0x20;
constexpr std::uint64_t rightOptionDevice = 0x40;
constexpr std::uint64_t rightCommandDevice = 0x10;
} // namespace keyflag

namespace keycode {
constexpr std::uint16_t space = 49;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t pageUp = 116;
constexpr std::uint16_t pageDown = 121;
constexpr std::uint16_t command = 55;
constexpr std::uint16_t rightCommand = 54;
constexpr std::uint16_t option = 58;
constexpr std::uint16_t rightOption = 61;
constexpr std::uint16_t control = 59;
constexpr std::uint16_t rightControl = 62;
constexpr std::uint16_t shift = 56;
constexpr std::uint16_t rightShift = 60;
constexpr std::uint16_t fn = 63;
} // namespace keycode

// A hotkey preset. The raw value is the display label, which is also the stored form.
class Hotkey {
public:
    enum Value : std::uint8_t {
        space,
        shiftSpace,
        commandSpace,
        fn,
        option,
        rightOption,
        rightCommand,
        control,
        rightControl,
        none,
        custom,
    };

    // A recorded key chord.
    struct Chord {
        std::uint16_t key = 0;
        std::uint64_t flags = 0;
        QString label;
        friend bool operator==(const Chord&, const Chord&) = default;
    };

    enum class EventType : std::uint8_t { keyDown = 10, keyUp = 11, flagsChanged = 12 };

    // One synthetic keyboard event.
    struct Stroke {
        std::uint16_t key = 0;
        std::uint64_t flags = 0;
        EventType type = EventType::keyDown;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };

    constexpr Hotkey(Value value)
        : value_(value) {}

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // The case whose label is exactly `raw`, or none.
    static std::optional<Hotkey> fromRawValue(const QString& raw);
    QString rawValue() const;

    // Every case, in menu order.
    static const std::array<Hotkey, 11>& allCases();

    // The event sequence of this hotkey; `custom` uses the chord, when there is one.
    std::vector<Stroke> strokes(const std::optional<Chord>& custom) const;

    using KeyIsDown = std::function<bool(std::uint16_t key)>;
    using SendDirect = std::function<void(const platform::KeyEvent& event, std::int32_t pid)>;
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

} // namespace kestrola
