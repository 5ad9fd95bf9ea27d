#pragma once

#include <cstdint>
#include <span>

namespace kestrola::platform::x11 {

// The X key symbols that stand for a key code of KeyCodes.h, the preferred one first; empty when
// the key has no X counterpart (Fn, the ISO section key).
std::span<const std::uint32_t> keysymsFor(std::uint16_t key);

// The modifier keys that produce each modifier flag of KeyCodes.h, left key first.
struct ModifierKeysyms {
    std::uint64_t flag;
    std::uint32_t left;
    std::uint32_t right;
};
std::span<const ModifierKeysyms> modifierKeysyms();

} // namespace kestrola::platform::x11
