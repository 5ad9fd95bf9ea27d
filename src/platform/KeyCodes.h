#pragma once

#include <cstdint>

// Key codes, modifier flags and event types as settings store them and as the core hands them to
// the keyboard layer. The numbers are a fixed data format, shared with stored settings and the
// built-in commands, so they never change; the names say what each one is on this desktop. Key
// codes name the physical key by its position on the US layout, whatever the user's layout types
// there.
namespace kestrola {

namespace keyflag {
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t super = 0x40000;
constexpr std::uint64_t alt = 0x80000;
constexpr std::uint64_t ctrl = 0x100000;
constexpr std::uint64_t fn = 0x800000; // a laptop's Fn key; no X key stands for it
// Which of the two keys holds a modifier, set alongside the modifier's own bit.
constexpr std::uint64_t leftSuperDevice = 0x01;
constexpr std::uint64_t rightSuperDevice = 0x2000;
constexpr std::uint64_t leftAltDevice = 0x20;
constexpr std::uint64_t rightAltDevice = 0x40;
constexpr std::uint64_t rightCtrlDevice = 0x10;
} // namespace keyflag

namespace keycode {
// Letters.
constexpr std::uint16_t a = 0;
constexpr std::uint16_t s = 1;
constexpr std::uint16_t d = 2;
constexpr std::uint16_t f = 3;
constexpr std::uint16_t h = 4;
constexpr std::uint16_t g = 5;
constexpr std::uint16_t z = 6;
constexpr std::uint16_t x = 7;
constexpr std::uint16_t c = 8;
constexpr std::uint16_t v = 9;
constexpr std::uint16_t b = 11;
constexpr std::uint16_t q = 12;
constexpr std::uint16_t w = 13;
constexpr std::uint16_t e = 14;
constexpr std::uint16_t r = 15;
constexpr std::uint16_t y = 16;
constexpr std::uint16_t t = 17;
constexpr std::uint16_t o = 31;
constexpr std::uint16_t u = 32;
constexpr std::uint16_t i = 34;
constexpr std::uint16_t p = 35;
constexpr std::uint16_t l = 37;
constexpr std::uint16_t j = 38;
constexpr std::uint16_t k = 40;
constexpr std::uint16_t n = 45;
constexpr std::uint16_t m = 46;

// The digit row.
constexpr std::uint16_t digit1 = 18;
constexpr std::uint16_t digit2 = 19;
constexpr std::uint16_t digit3 = 20;
constexpr std::uint16_t digit4 = 21;
constexpr std::uint16_t digit6 = 22;
constexpr std::uint16_t digit5 = 23;
constexpr std::uint16_t digit9 = 25;
constexpr std::uint16_t digit7 = 26;
constexpr std::uint16_t digit8 = 28;
constexpr std::uint16_t digit0 = 29;

// Punctuation, by the symbol the key types without Shift.
constexpr std::uint16_t equal = 24;
constexpr std::uint16_t minus = 27;
constexpr std::uint16_t rightBracket = 30;
constexpr std::uint16_t leftBracket = 33;
constexpr std::uint16_t apostrophe = 39;
constexpr std::uint16_t semicolon = 41;
constexpr std::uint16_t backslash = 42;
constexpr std::uint16_t comma = 43;
constexpr std::uint16_t slash = 44;
constexpr std::uint16_t period = 47;
constexpr std::uint16_t grave = 50;
constexpr std::uint16_t isoSection = 10; // the extra key of ISO boards; no X key stands for it

// Editing and navigation.
constexpr std::uint16_t returnKey = 36; // Enter
constexpr std::uint16_t tab = 48;
constexpr std::uint16_t space = 49;
constexpr std::uint16_t backspace = 51;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t insert = 114;
constexpr std::uint16_t home = 115;
constexpr std::uint16_t pageUp = 116;
constexpr std::uint16_t deleteKey = 117; // forward delete
constexpr std::uint16_t end = 119;
constexpr std::uint16_t pageDown = 121;
constexpr std::uint16_t left = 123;
constexpr std::uint16_t right = 124;
constexpr std::uint16_t down = 125;
constexpr std::uint16_t up = 126;

// Modifier keys.
constexpr std::uint16_t rightCtrl = 54;
constexpr std::uint16_t leftCtrl = 55;
constexpr std::uint16_t leftShift = 56;
constexpr std::uint16_t capsLock = 57;
constexpr std::uint16_t leftAlt = 58;
constexpr std::uint16_t leftSuper = 59;
constexpr std::uint16_t rightShift = 60;
constexpr std::uint16_t rightAlt = 61; // or AltGr
constexpr std::uint16_t rightSuper = 62;
constexpr std::uint16_t fn = 63; // no X key stands for it

// Function keys (the codes do not run in order).
constexpr std::uint16_t f1 = 122;
constexpr std::uint16_t f2 = 120;
constexpr std::uint16_t f3 = 99;
constexpr std::uint16_t f4 = 118;
constexpr std::uint16_t f5 = 96;
constexpr std::uint16_t f6 = 97;
constexpr std::uint16_t f7 = 98;
constexpr std::uint16_t f8 = 100;
constexpr std::uint16_t f9 = 101;
constexpr std::uint16_t f10 = 109;
constexpr std::uint16_t f11 = 103;
constexpr std::uint16_t f12 = 111;
constexpr std::uint16_t f13 = 105;
constexpr std::uint16_t f14 = 107;
constexpr std::uint16_t f15 = 113;
constexpr std::uint16_t f16 = 106;
constexpr std::uint16_t f17 = 64;
constexpr std::uint16_t f18 = 79;
constexpr std::uint16_t f19 = 80;
constexpr std::uint16_t f20 = 90;

// Media keys.
constexpr std::uint16_t volumeUp = 72;
constexpr std::uint16_t volumeDown = 73;
constexpr std::uint16_t mute = 74;

// The keypad.
constexpr std::uint16_t keypadDecimal = 65;
constexpr std::uint16_t keypadMultiply = 67;
constexpr std::uint16_t keypadPlus = 69;
constexpr std::uint16_t numLock = 71; // where the other desktop's keypad has Clear
constexpr std::uint16_t keypadDivide = 75;
constexpr std::uint16_t keypadEnter = 76;
constexpr std::uint16_t keypadMinus = 78;
constexpr std::uint16_t keypadEquals = 81;
constexpr std::uint16_t keypad0 = 82;
constexpr std::uint16_t keypad1 = 83;
constexpr std::uint16_t keypad2 = 84;
constexpr std::uint16_t keypad3 = 85;
constexpr std::uint16_t keypad4 = 86;
constexpr std::uint16_t keypad5 = 87;
constexpr std::uint16_t keypad6 = 88;
constexpr std::uint16_t keypad7 = 89;
constexpr std::uint16_t keypad8 = 91;
constexpr std::uint16_t keypad9 = 92;
} // namespace keycode

// A key press, a key release, or a modifier key going down or up on its own (a double tap).
enum class KeyEventType : std::uint8_t { keyDown = 10, keyUp = 11, flagsChanged = 12 };

} // namespace kestrola
