#pragma once

#include "keys/Hotkey.h"

#include <Qt>

#include <cstdint>
#include <optional>

namespace kestrola::keychord {

// Qt's key events in the key codes and modifier flags of KeyCodes.h that settings store and the
// keyboard layer sends, so a chord recorded here and a preset's strokes are the same data.
// Qt reports Super as the meta modifier.

// The code of the physical key that types Qt key `key` on the standard US layout (shifted
// symbols included, so Shift+1 is still keycode::digit1); keypad keys when `keypad` is set.
// None for keys that have no code, and for modifier keys.
std::optional<std::uint16_t> keyCode(int key, bool keypad);

// Whether `key` is a modifier key alone (Shift, Ctrl, Alt, Super, AltGr, Caps Lock…).
bool isModifierKey(int key);

// Shift, Ctrl, Alt and Super only; other modifiers are dropped.
std::uint64_t keyFlags(Qt::KeyboardModifiers modifiers);

// The modifier symbols of `flags` as a stored chord label writes them, in the order ⌃ (Super),
// ⌥ (Alt), ⇧ (Shift), ⌘ (Ctrl), written together.
QString modifierSymbols(std::uint64_t flags);

// The key part of a stored chord label: "Space" for the space bar, the key's character
// upper-cased, or "Key " and the code for keys without a printable character.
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
