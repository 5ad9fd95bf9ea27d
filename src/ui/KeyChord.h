#pragma once

#include "actions/Hotkey.h"

#include <Qt>

#include <cstdint>
#include <optional>

namespace kestrola::keychord {

// Qt's key events in the portable key codes and modifier flags that settings store and the
// keyboard layer sends, so a chord recorded here and a preset's strokes are the same data.
// Qt reports Ctrl as the control modifier, Super as meta and Alt as alt; the portable form
// calls them command, control and option.

// The portable code of the physical key that types Qt key `key` on the standard US layout
// (shifted symbols included, so Shift+1 is still key 18); keypad keys when `keypad` is set.
// None for keys the portable form has no code for, and for modifier keys.
std::optional<std::uint16_t> portableKey(int key, bool keypad);

// Whether `key` is a modifier key alone (Shift, Ctrl, Alt, Super, AltGr, Caps Lock…).
bool isModifierKey(int key);

// Shift, control, option and command only; other modifiers are dropped.
std::uint64_t portableFlags(Qt::KeyboardModifiers modifiers);

// The modifier symbols of `flags` in the order ⌃ ⌥ ⇧ ⌘, written together.
QString modifierSymbols(std::uint64_t flags);

// The key part of a chord's label: "Space" for the space bar, the key's character upper-cased,
// or "Key " and the code for keys without a printable character.
QString keyName(std::uint16_t key);

// What one key press does while the recorder is up.
struct Answer {
    enum Kind { ignore, refuse, cancel, record } kind = ignore;
    std::optional<Hotkey::Chord> chord; // with `record`
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Escape cancels (whatever is held); Return, Page Up and Page Down record on their own; any
// other key needs Ctrl, Alt or Super (Shift alone does not count) and is refused without;
// a modifier pressed alone is ignored, as is nothing else.
Answer interpret(int key, Qt::KeyboardModifiers modifiers);

} // namespace kestrola::keychord
