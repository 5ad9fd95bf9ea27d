/*
 * Converts hotkey presets to and from their label text and turns a preset into the synthetic key
 * events that stand for it. One table pairs presets with labels and serves both directions, while
 * the event side switches on the preset and builds either a chord or a double tap. Nothing here
 * posts an event; the strokes are only returned as data.
 */
#include "actions/Hotkey.h"

namespace kestrola {

namespace {

struct CaseInfo {
    Hotkey::Value value;
    const char* label; // UTF-8
};

// Rows must stay in the order of Hotkey::Value, because rawValue() uses the enum value as the
// index: none is 9 and finds the tenth row. Since labels are also the stored form, a reworded one
// no longer matches settings saved earlier.
constexpr CaseInfo caseTable[] = {
    {Hotkey::space, "⌥ Space"},
    {Hotkey::shiftSpace, "⌥⇧ Space"},
    {Hotkey::commandSpace, "⌥⇧⌘ Space"},
    {Hotkey::fn, "Double-tap fn / 🌐"},
    {Hotkey::option, "Double-tap ⌥"},
    {Hotkey::rightOption, "Double-tap ⌥ (Right)"},
    {Hotkey::rightCommand, "Double-tap ⌘ (Right)"},
    {Hotkey::control, "Double-tap ⌃"},
    {Hotkey::rightControl, "Double-tap ⌃ (Right)"},
    {Hotkey::none, "None"},
    {Hotkey::custom, "Custom"},
};

// The modifiers travel only as flags on the key's own two events; no separate modifier press is
// generated.
std::vector<Hotkey::Stroke> chordStrokes(std::uint16_t key, std::uint64_t flags) {
    return {{key, flags, Hotkey::EventType::keyDown}, {key, flags, Hotkey::EventType::keyUp}};
}

// Press, release, press, release of one modifier key, as flags-changed events.
std::vector<Hotkey::Stroke> doubleTap(std::uint16_t key, std::uint64_t flags) {
    using T = Hotkey::EventType;
    return {{key, flags, T::flagsChanged},
            {key, 0, T::flagsChanged},
            {key, flags, T::flagsChanged},
            {key, 0, T::flagsChanged}};
}

} // namespace

// Compares whole strings, case included, so an empty or unknown text gives nullopt.
std::optional<Hotkey> Hotkey::fromRawValue(const QString& raw) {
    for (const CaseInfo& info : caseTable) {
        if (raw == QString::fromUtf8(info.label)) {
            return Hotkey(info.value);
        }
    }
    return std::nullopt;
}

QString Hotkey::rawValue() const {
    return QString::fromUtf8(caseTable[value_].label);
}

const std::array<Hotkey, 11>& Hotkey::allCases() {
    static const std::array<Hotkey, 11> cases = {space,        shiftSpace,  commandSpace, fn,
                                                 option,       rightOption, rightCommand, control,
                                                 rightControl, none,        custom};
    return cases;
}

std::vector<Hotkey::Stroke> Hotkey::strokes(const std::optional<Chord>& chord) const {
    // Spelled out: inside Hotkey, a bare `option` or `control` names the enumerator, not the flag.
    using namespace keyflag;
    switch (value_) {
    case space:
        return chordStrokes(keycode::space, keyflag::option);
    case shiftSpace:
        return chordStrokes(keycode::space, keyflag::option | keyflag::shift);
    case commandSpace:
        return chordStrokes(keycode::space, keyflag::option | keyflag::shift | keyflag::command);
    case fn:
        return doubleTap(keycode::fn, keyflag::fn);
    case Hotkey::option:
        // The general flag is joined with the bit for the side: 0x80000 | 0x20 gives 0x80020 here,
        // and the right key gives 0x80040.
        return doubleTap(keycode::option, keyflag::option | leftOptionDevice);
    case rightOption:
        return doubleTap(keycode::rightOption, keyflag::option | rightOptionDevice);
    case rightCommand:
        return doubleTap(keycode::rightCommand, keyflag::command | rightCommandDevice);
    case Hotkey::control:
        return doubleTap(keycode::control, keyflag::control | leftControlDevice);
    case rightControl:
        return doubleTap(keycode::rightControl, keyflag::control | rightControlDevice);
    case none:
        return {};
    case custom:
        if (chord) {
            return chordStrokes(chord->key, chord->flags);
        }
        // Custom without a recorded chord yields no events, just like none.
        return {};
    }
    return {};
}

} // namespace kestrola
