#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kestrola {

// The names this desktop's users know keys and modifiers by, for labels: "Ctrl", "Alt", "Super",
// "Shift"; keys by what they type on the US layout ("N", "1", "[") or by their key top
// ("Page Up", "F5", "Keypad 1").

// The modifiers of `flags` in the order Super, Ctrl, Alt, Shift, Fn; other bits are not named.
QStringList modifierNames(std::uint64_t flags);

// The name of the key with this code; none for codes no key here has a name for.
std::optional<QString> keyDisplayName(std::uint16_t key);

// The key part of a stored chord label, which starts with its modifier symbols: "K" of "⇧⌘ K";
// none when nothing follows them.
std::optional<QString> storedKeyName(const QString& label);

} // namespace kestrola
