/*
 * Turns key codes, modifier flags and stored chord labels into names for display. Two constant
 * tables supply the text, one from key code to name and one from flag bit to modifier name, and
 * each lookup walks its table from the top. A stored label needs neither table: its leading
 * modifier symbols are stripped and the remaining text is the name, which can serve for a key that
 * has no row. Nothing is kept between calls.
 */
#include "keys/KeyNames.h"

#include "platform/KeyCodes.h"

namespace kestrola {

namespace {

struct KeyName {
    std::uint16_t key;
    const char* name;
};

// Looked up by code, so row order does not matter while each code appears once; with a repeated
// code the earlier row would win. Left modifier keys carry the plain name and right ones their
// side, so leftCtrl reads "Ctrl" and rightCtrl "Right Ctrl". Names must stay within Latin-1,
// because keyDisplayName converts them as such.
constexpr KeyName keyNames[] = {
    {keycode::a, "A"},
    {keycode::b, "B"},
    {keycode::c, "C"},
    {keycode::d, "D"},
    {keycode::e, "E"},
    {keycode::f, "F"},
    {keycode::g, "G"},
    {keycode::h, "H"},
    {keycode::i, "I"},
    {keycode::j, "J"},
    {keycode::k, "K"},
    {keycode::l, "L"},
    {keycode::m, "M"},
    {keycode::n, "N"},
    {keycode::o, "O"},
    {keycode::p, "P"},
    {keycode::q, "Q"},
    {keycode::r, "R"},
    {keycode::s, "S"},
    {keycode::t, "T"},
    {keycode::u, "U"},
    {keycode::v, "V"},
    {keycode::w, "W"},
    {keycode::x, "X"},
    {keycode::y, "Y"},
    {keycode::z, "Z"},
    {keycode::digit0, "0"},
    {keycode::digit1, "1"},
    {keycode::digit2, "2"},
    {keycode::digit3, "3"},
    {keycode::digit4, "4"},
    {keycode::digit5, "5"},
    {keycode::digit6, "6"},
    {keycode::digit7, "7"},
    {keycode::digit8, "8"},
    {keycode::digit9, "9"},
    {keycode::equal, "="},
    {keycode::minus, "-"},
    {keycode::rightBracket, "]"},
    {keycode::leftBracket, "["},
    {keycode::apostrophe, "'"},
    {keycode::semicolon, ";"},
    {keycode::backslash, "\\"},
    {keycode::comma, ","},
    {keycode::slash, "/"},
    {keycode::period, "."},
    {keycode::grave, "`"},
    {keycode::returnKey, "Enter"},
    {keycode::tab, "Tab"},
    {keycode::space, "Space"},
    {keycode::backspace, "Backspace"},
    {keycode::escape, "Escape"},
    {keycode::insert, "Insert"},
    {keycode::home, "Home"},
    {keycode::pageUp, "Page Up"},
    {keycode::deleteKey, "Delete"},
    {keycode::end, "End"},
    {keycode::pageDown, "Page Down"},
    {keycode::left, "Left"},
    {keycode::right, "Right"},
    {keycode::down, "Down"},
    {keycode::up, "Up"},
    {keycode::leftCtrl, "Ctrl"},
    {keycode::rightCtrl, "Right Ctrl"},
    {keycode::leftShift, "Shift"},
    {keycode::rightShift, "Right Shift"},
    {keycode::leftAlt, "Alt"},
    {keycode::rightAlt, "Right Alt"},
    {keycode::leftSuper, "Super"},
    {keycode::rightSuper, "Right Super"},
    {keycode::capsLock, "Caps Lock"},
    {keycode::fn, "Fn"},
    {keycode::f1, "F1"},
    {keycode::f2, "F2"},
    {keycode::f3, "F3"},
    {keycode::f4, "F4"},
    {keycode::f5, "F5"},
    {keycode::f6, "F6"},
    {keycode::f7, "F7"},
    {keycode::f8, "F8"},
    {keycode::f9, "F9"},
    {keycode::f10, "F10"},
    {keycode::f11, "F11"},
    {keycode::f12, "F12"},
    {keycode::f13, "F13"},
    {keycode::f14, "F14"},
    {keycode::f15, "F15"},
    {keycode::f16, "F16"},
    {keycode::f17, "F17"},
    {keycode::f18, "F18"},
    {keycode::f19, "F19"},
    {keycode::f20, "F20"},
    {keycode::volumeUp, "Volume Up"},
    {keycode::volumeDown, "Volume Down"},
    {keycode::mute, "Mute"},
    {keycode::numLock, "Num Lock"},
    {keycode::keypad0, "Keypad 0"},
    {keycode::keypad1, "Keypad 1"},
    {keycode::keypad2, "Keypad 2"},
    {keycode::keypad3, "Keypad 3"},
    {keycode::keypad4, "Keypad 4"},
    {keycode::keypad5, "Keypad 5"},
    {keycode::keypad6, "Keypad 6"},
    {keycode::keypad7, "Keypad 7"},
    {keycode::keypad8, "Keypad 8"},
    {keycode::keypad9, "Keypad 9"},
    {keycode::keypadDecimal, "Keypad ."},
    {keycode::keypadMultiply, "Keypad *"},
    {keycode::keypadPlus, "Keypad +"},
    {keycode::keypadMinus, "Keypad -"},
    {keycode::keypadDivide, "Keypad /"},
    {keycode::keypadEquals, "Keypad ="},
    {keycode::keypadEnter, "Keypad Enter"},
};

struct ModifierName {
    std::uint64_t flag;
    const char* name;
};

// The order Qt's shortcut texts use on this desktop.
constexpr ModifierName modifiers[] = {
    {keyflag::super, "Super"}, {keyflag::ctrl, "Ctrl"}, {keyflag::alt, "Alt"},
    {keyflag::shift, "Shift"}, {keyflag::fn, "Fn"},
};

// The modifier symbols stored labels begin with.
bool isStoredModifierSymbol(QChar c) {
    // Each of these symbols fits in one UTF-16 unit, so comparing a single QChar is enough.
    return c == u'⌃' || c == u'⌥' || c == u'⇧' || c == u'⌘';
}

} // namespace

// The order of the table's rows, not of the bits, decides the order of the result: flags holding
// shift and super give Super, Shift. Zero gives an empty list.
QStringList modifierNames(std::uint64_t flags) {
    QStringList names;
    for (const ModifierName& modifier : modifiers) {
        if (flags & modifier.flag) {
            names.append(QLatin1String(modifier.name));
        }
    }
    return names;
}

std::optional<QString> keyDisplayName(std::uint16_t key) {
    for (const KeyName& row : keyNames) {
        if (row.key == key) {
            return QLatin1String(row.name);
        }
    }
    return std::nullopt;
}

std::optional<QString> storedKeyName(const QString& label) {
    qsizetype start = 0;
    // For "⇧⌘ K" this stops at index 2, on the space, so a symbol after the first other character
    // stays in the name. The size test must come first, because a label of symbols alone takes
    // `start` to its end.
    while (start < label.size() && isStoredModifierSymbol(label[start])) {
        ++start;
    }
    const QString rest = label.mid(start).trimmed();
    // Symbols and spaces alone leave no key part, which is reported as none and not as an empty
    // name.
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return rest;
}

} // namespace kestrola
