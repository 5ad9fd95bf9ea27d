/*
 * Translates a hotkey choice between its stored text, its on-screen label and the key events that
 * perform it. One table supplies both texts: parsing searches it, while formatting indexes it by
 * the enum value. strokes() turns the same value into either a chord's down and up events or a
 * modifier double tap, and reads the caller's chord only for the custom choice.
 */
#include "keys/Hotkey.h"

#include "keys/KeyNames.h"

namespace kestrola {

namespace {

struct CaseInfo {
    Hotkey::Value value;
    const char* raw;   // UTF-8, the stored form: written with the other desktop's key symbols
    const char* label; // what this desktop's users read
};

// Rows must stand in the order of the Hotkey::Value enumerators, since rawValue() and label() use
// value_ as the index. The raw strings are matched exactly, so editing one makes values already
// stored under it parse as nullopt.
constexpr CaseInfo caseTable[] = {
    {Hotkey::space, "⌥ Space", "Alt+Space"},
    {Hotkey::shiftSpace, "⌥⇧ Space", "Alt+Shift+Space"},
    {Hotkey::commandSpace, "⌥⇧⌘ Space", "Ctrl+Alt+Shift+Space"},
    {Hotkey::fn, "Double-tap fn / 🌐", "Double-tap Fn"},
    {Hotkey::option, "Double-tap ⌥", "Double-tap Alt"},
    {Hotkey::rightOption, "Double-tap ⌥ (Right)", "Double-tap Right Alt"},
    {Hotkey::rightCommand, "Double-tap ⌘ (Right)", "Double-tap Right Ctrl"},
    {Hotkey::control, "Double-tap ⌃", "Double-tap Super"},
    {Hotkey::rightControl, "Double-tap ⌃ (Right)", "Double-tap Right Super"},
    {Hotkey::none, "None", "None"},
    {Hotkey::custom, "Custom", "Custom"},
};

std::vector<Hotkey::Stroke> chordStrokes(std::uint16_t key, std::uint64_t flags) {
    return {{key, flags, KeyEventType::keyDown}, {key, flags, KeyEventType::keyUp}};
}

// Press, release, press, release of one modifier key, as flags-changed events.
std::vector<Hotkey::Stroke> doubleTap(std::uint16_t key, std::uint64_t flags) {
    using T = KeyEventType;
    // Each event carries the modifier state after it: flags while the key is held, 0 once it is
    // released. Two such pairs make the double tap.
    return {{key, flags, T::flagsChanged},
            {key, 0, T::flagsChanged},
            {key, flags, T::flagsChanged},
            {key, 0, T::flagsChanged}};
}

} // namespace

std::optional<Hotkey> Hotkey::fromRawValue(const QString& raw) {
    for (const CaseInfo& info : caseTable) {
        if (raw == QString::fromUtf8(info.raw)) {
            return Hotkey(info.value);
        }
    }
    return std::nullopt;
}

QString Hotkey::rawValue() const {
    return QString::fromUtf8(caseTable[value_].raw);
}

QString Hotkey::label() const {
    return QString::fromUtf8(caseTable[value_].label);
}

// Labels are tried first, then stored forms, so "Alt+Space" and "⌥ Space" both give space.
std::optional<Hotkey> Hotkey::fromLabel(const QString& text) {
    for (const CaseInfo& info : caseTable) {
        if (text == QString::fromUtf8(info.label)) {
            return Hotkey(info.value);
        }
    }
    // Scripts written against the stored form keep working.
    return fromRawValue(text);
}

// strokes() does not consult this and still returns four events for fn, so a caller has to ask
// here separately.
std::optional<QString> Hotkey::unavailableReason() const {
    if (value_ == fn) {
        return QStringLiteral("The Fn key never reaches the desktop, so it cannot be sent.");
    }
    return std::nullopt;
}

QString Hotkey::Chord::displayLabel() const {
    QStringList parts = modifierNames(flags);
    if (const std::optional<QString> name = keyDisplayName(key)) {
        parts.append(*name);
    } else {
        // The key's own name was not found, so the chord's stored label is tried next; failing
        // that, key 200 reads "Key 200".
        parts.append(storedKeyName(label).value_or(QStringLiteral("Key ") + QString::number(key)));
    }
    return parts.join(QLatin1Char('+'));
}

const std::array<Hotkey, 11>& Hotkey::allCases() {
    static const std::array<Hotkey, 11> cases = {space,        shiftSpace,  commandSpace, fn,
                                                 option,       rightOption, rightCommand, control,
                                                 rightControl, none,        custom};
    return cases;
}

std::vector<Hotkey::Stroke> Hotkey::strokes(const std::optional<Chord>& chord) const {
    switch (value_) {
    case space:
        return chordStrokes(keycode::space, keyflag::alt);
    case shiftSpace:
        return chordStrokes(keycode::space, keyflag::alt | keyflag::shift);
    case commandSpace:
        return chordStrokes(keycode::space, keyflag::alt | keyflag::shift | keyflag::ctrl);
    case fn:
        return doubleTap(keycode::fn, keyflag::fn);
    case option:
        return doubleTap(keycode::leftAlt, keyflag::alt | keyflag::leftAltDevice);
    case rightOption:
        return doubleTap(keycode::rightAlt, keyflag::alt | keyflag::rightAltDevice);
    case rightCommand:
        return doubleTap(keycode::rightCtrl, keyflag::ctrl | keyflag::rightCtrlDevice);
    // The stored ⌃ choices send Super and the stored ⌘ ones send Ctrl, matching the labels in
    // caseTable. The device flag beside the general one tells the left key from the right.
    case control:
        return doubleTap(keycode::leftSuper, keyflag::super | keyflag::leftSuperDevice);
    case rightControl:
        return doubleTap(keycode::rightSuper, keyflag::super | keyflag::rightSuperDevice);
    case none:
        return {};
    case custom:
        if (chord) {
            return chordStrokes(chord->key, chord->flags);
        }
        // Custom without a recorded chord yields no events, the same result as none.
        return {};
    }
    return {};
}

} // namespace kestrola
