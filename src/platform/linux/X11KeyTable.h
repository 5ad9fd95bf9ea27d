#pragma once

#include <cstdint>
#include <span>

namespace kestrola::platform::x11 {

// The X key symbols that stand for a portable key code, the preferred one first; empty when the
// key has no X counterpart (fn, the ISO section key).
std::span<const std::uint32_t> keysymsFor(std::uint16_t key);

// The modifier keys that produce each portable modifier flag, left key first.
struct ModifierKeysyms {
    std::uint64_t flag;
    std::uint32_t left;
    std::uint32_t right;
};
std::span<const ModifierKeysyms> modifierKeysyms();

} // namespace kestrola::platform::x11
