/*
 * Turns a Qt key press into a chord that can be stored and shown, or into an answer that nothing
 * can be recorded from it. interpret() is the entry point: it deals with Escape and lone
 * modifiers, gets the key's code from keyCode() and its flags from keyFlags(), and then builds the
 * label from modifierSymbols() and keyName(). The static tables serve both directions, from Qt key
 * to code and from code to character.
 */
#include "ui/KeyChord.h"

#include <array>

namespace kestrola::keychord {

namespace {

// Several rows may share a code, as Key_1 and Key_Exclam do; such rows must have the same
// character, because rowForCode() returns the first it meets.
struct KeyRow {
    int qtKey;
    std::uint16_t code;
    char character; // what the key types without modifiers, 0 for none
};

// Letters, digits and punctuation by their position on the US layout; the symbols Shift makes
// on these keys map to the same position.
constexpr KeyRow mainKeys[] = {
    {Qt::Key_A, keycode::a, 'a'},
    {Qt::Key_S, keycode::s, 's'},
    {Qt::Key_D, keycode::d, 'd'},
    {Qt::Key_F, keycode::f, 'f'},
    {Qt::Key_H, keycode::h, 'h'},
    {Qt::Key_G, keycode::g, 'g'},
    {Qt::Key_Z, keycode::z, 'z'},
    {Qt::Key_X, keycode::x, 'x'},
    {Qt::Key_C, keycode::c, 'c'},
    {Qt::Key_V, keycode::v, 'v'},
    {Qt::Key_B, keycode::b, 'b'},
    {Qt::Key_Q, keycode::q, 'q'},
    {Qt::Key_W, keycode::w, 'w'},
    {Qt::Key_E, keycode::e, 'e'},
    {Qt::Key_R, keycode::r, 'r'},
    {Qt::Key_Y, keycode::y, 'y'},
    {Qt::Key_T, keycode::t, 't'},
    {Qt::Key_1, keycode::digit1, '1'},
    {Qt::Key_Exclam, keycode::digit1, '1'},
    {Qt::Key_2, keycode::digit2, '2'},
    {Qt::Key_At, keycode::digit2, '2'},
    {Qt::Key_3, keycode::digit3, '3'},
    {Qt::Key_NumberSign, keycode::digit3, '3'},
    {Qt::Key_4, keycode::digit4, '4'},
    {Qt::Key_Dollar, keycode::digit4, '4'},
    {Qt::Key_6, keycode::digit6, '6'},
    {Qt::Key_AsciiCircum, keycode::digit6, '6'},
    {Qt::Key_5, keycode::digit5, '5'},
    {Qt::Key_Percent, keycode::digit5, '5'},
    {Qt::Key_Equal, keycode::equal, '='},
    {Qt::Key_Plus, keycode::equal, '='},
    {Qt::Key_9, keycode::digit9, '9'},
    {Qt::Key_ParenLeft, keycode::digit9, '9'},
    {Qt::Key_7, keycode::digit7, '7'},
    {Qt::Key_Ampersand, keycode::digit7, '7'},
    {Qt::Key_Minus, keycode::minus, '-'},
    {Qt::Key_Underscore, keycode::minus, '-'},
    {Qt::Key_8, keycode::digit8, '8'},
    {Qt::Key_Asterisk, keycode::digit8, '8'},
    {Qt::Key_0, keycode::digit0, '0'},
    {Qt::Key_ParenRight, keycode::digit0, '0'},
    {Qt::Key_BracketRight, keycode::rightBracket, ']'},
    {Qt::Key_BraceRight, keycode::rightBracket, ']'},
    {Qt::Key_O, keycode::o, 'o'},
    {Qt::Key_U, keycode::u, 'u'},
    {Qt::Key_BracketLeft, keycode::leftBracket, '['},
    {Qt::Key_BraceLeft, keycode::leftBracket, '['},
    {Qt::Key_I, keycode::i, 'i'},
    {Qt::Key_P, keycode::p, 'p'},
    {Qt::Key_Return, keycode::returnKey, 0},
    {Qt::Key_L, keycode::l, 'l'},
    {Qt::Key_J, keycode::j, 'j'},
    {Qt::Key_Apostrophe, keycode::apostrophe, '\''},
    {Qt::Key_QuoteDbl, keycode::apostrophe, '\''},
    {Qt::Key_K, keycode::k, 'k'},
    {Qt::Key_Semicolon, keycode::semicolon, ';'},
    {Qt::Key_Colon, keycode::semicolon, ';'},
    {Qt::Key_Backslash, keycode::backslash, '\\'},
    {Qt::Key_Bar, keycode::backslash, '\\'},
    {Qt::Key_Comma, keycode::comma, ','},
    {Qt::Key_Less, keycode::comma, ','},
    {Qt::Key_Slash, keycode::slash, '/'},
    {Qt::Key_Question, keycode::slash, '/'},
    {Qt::Key_N, keycode::n, 'n'},
    {Qt::Key_M, keycode::m, 'm'},
    {Qt::Key_Period, keycode::period, '.'},
    {Qt::Key_Greater, keycode::period, '.'},
    {Qt::Key_Tab, keycode::tab, 0},
    {Qt::Key_Backtab, keycode::tab, 0},
    {Qt::Key_Space, keycode::space, ' '},
    {Qt::Key_QuoteLeft, keycode::grave, '`'},
    {Qt::Key_AsciiTilde, keycode::grave, '`'},
    {Qt::Key_Backspace, keycode::backspace, 0},
    {Qt::Key_Escape, keycode::escape, 0},
    {Qt::Key_VolumeUp, keycode::volumeUp, 0},
    {Qt::Key_VolumeDown, keycode::volumeDown, 0},
    {Qt::Key_VolumeMute, keycode::mute, 0},
    {Qt::Key_Enter, keycode::keypadEnter, 0},
    {Qt::Key_Insert, keycode::insert, 0},
    {Qt::Key_Home, keycode::home, 0},
    {Qt::Key_PageUp, keycode::pageUp, 0},
    {Qt::Key_Delete, keycode::deleteKey, 0},
    {Qt::Key_End, keycode::end, 0},
    {Qt::Key_PageDown, keycode::pageDown, 0},
    {Qt::Key_Left, keycode::left, 0},
    {Qt::Key_Right, keycode::right, 0},
    {Qt::Key_Down, keycode::down, 0},
    {Qt::Key_Up, keycode::up, 0},
    {Qt::Key_Clear, keycode::numLock, 0},
    {Qt::Key_Help, keycode::insert, 0},
};

// Function keys F1 … F20 (their codes do not run in order).
constexpr std::array<std::uint16_t, 20> functionKeys = {
    keycode::f1,  keycode::f2,  keycode::f3,  keycode::f4,  keycode::f5,
    keycode::f6,  keycode::f7,  keycode::f8,  keycode::f9,  keycode::f10,
    keycode::f11, keycode::f12, keycode::f13, keycode::f14, keycode::f15,
    keycode::f16, keycode::f17, keycode::f18, keycode::f19, keycode::f20};

// The keypad, reported by Qt with the keypad modifier.
constexpr KeyRow keypadKeys[] = {
    {Qt::Key_0, keycode::keypad0, '0'},
    {Qt::Key_1, keycode::keypad1, '1'},
    {Qt::Key_2, keycode::keypad2, '2'},
    {Qt::Key_3, keycode::keypad3, '3'},
    {Qt::Key_4, keycode::keypad4, '4'},
    {Qt::Key_5, keycode::keypad5, '5'},
    {Qt::Key_6, keycode::keypad6, '6'},
    {Qt::Key_7, keycode::keypad7, '7'},
    {Qt::Key_8, keycode::keypad8, '8'},
    {Qt::Key_9, keycode::keypad9, '9'},
    {Qt::Key_Period, keycode::keypadDecimal, '.'},
    {Qt::Key_Asterisk, keycode::keypadMultiply, '*'},
    {Qt::Key_Plus, keycode::keypadPlus, '+'},
    {Qt::Key_Slash, keycode::keypadDivide, '/'},
    {Qt::Key_Minus, keycode::keypadMinus, '-'},
    {Qt::Key_Equal, keycode::keypadEquals, '='},
    {Qt::Key_Enter, keycode::keypadEnter, 0},
};

// Looks a code up in reverse. The result points into a static table, so callers do not free it.
// Function keys have no row in either table and give nullptr.
const KeyRow* rowForCode(std::uint16_t code) {
    for (const KeyRow& row : keypadKeys) {
        if (row.code == code) {
            return &row;
        }
    }
    for (const KeyRow& row : mainKeys) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// Tries the keypad table, the function keys and the main table in that order. Key_5 gives keypad5
// with `keypad` set and digit5 without. A key found nowhere gives nullopt, which interpret() turns
// into a refusal.
std::optional<std::uint16_t> keyCode(int key, bool keypad) {
    if (keypad) {
        for (const KeyRow& row : keypadKeys) {
            if (row.qtKey == key) {
                return row.code;
            }
        }
        // Keypad arrows, Home and the rest with Num Lock off: the main block's keys.
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20) {
        // Qt numbers its function keys in sequence, so F5 is Key_F1 + 4 and reads element 4,
        // keycode::f5. The range test above keeps the index within the 20 elements; raising its
        // limit means extending the array.
        return functionKeys[static_cast<std::size_t>(key - Qt::Key_F1)];
    }
    // With Shift held, Qt may report the symbol and not the digit: Key_Exclam finds digit1 here,
    // so the chord names the same physical key either way.
    for (const KeyRow& row : mainKeys) {
        if (row.qtKey == key) {
            return row.code;
        }
    }
    return std::nullopt;
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Modifiers not tested here, such as the keypad one, are dropped. A keypad key pressed by itself
// therefore has flags of 0 and counts as having no modifier.
std::uint64_t keyFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= keyflag::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= keyflag::ctrl;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= keyflag::super;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= keyflag::alt;
    }
    return flags;
}

// The order of the symbols is fixed by the tests below and not by the order of pressing: Ctrl with
// Shift always reads "⇧⌘".
QString modifierSymbols(std::uint64_t flags) {
    QString symbols;
    if (flags & keyflag::super) {
        symbols += QStringLiteral("⌃");
    }
    if (flags & keyflag::alt) {
        symbols += QStringLiteral("⌥");
    }
    if (flags & keyflag::shift) {
        symbols += QStringLiteral("⇧");
    }
    if (flags & keyflag::ctrl) {
        symbols += QStringLiteral("⌘");
    }
    return symbols;
}

QString keyName(std::uint16_t key) {
    // Space needs its own case, because its character does not pass the `> ' '` test below and
    // would print as a blank anyway.
    if (key == keycode::space) {
        return QStringLiteral("Space");
    }
    // Character 0 marks keys that type nothing, so Return, the arrows and the like fall through to
    // "Key " and their decimal code, as do function keys, which have no row. Letters are shown in
    // upper case: 'k' becomes "K".
    if (const KeyRow* row = rowForCode(key); row && row->character > ' ') {
        return QString(QLatin1Char(row->character)).toUpper();
    }
    return QStringLiteral("Key ") + QString::number(key);
}

// The order of the tests matters: Escape and lone modifiers must be dealt with before the lookup,
// and the keys allowed without modifiers before the rule that asks for one.
Answer interpret(int key, Qt::KeyboardModifiers modifiers) {
    // Escape cancels whatever modifiers are held, so it can't be recorded, although the main table
    // has a row for it.
    if (key == Qt::Key_Escape) {
        return {Answer::cancel, std::nullopt};
    }
    // Modifiers have no row in the tables, so without this test pressing Ctrl on the way to Ctrl+K
    // would already be refused.
    if (isModifierKey(key)) {
        return {};
    }
    const std::optional<std::uint16_t> code = keyCode(key, modifiers & Qt::KeypadModifier);
    if (!code) {
        return {Answer::refuse, std::nullopt};
    }
    const std::uint64_t flags = keyFlags(modifiers);
    // Return, Page Up and Page Down are the keys accepted bare, with a written name in place of
    // symbols. Keypad Enter has its own code and is not among them. With any flag set, Shift
    // included, this block is skipped.
    if (flags == 0) {
        switch (*code) {
        case keycode::returnKey:
            return {Answer::record, Hotkey::Chord{*code, 0, QStringLiteral("Enter")}};
        case keycode::pageUp:
            return {Answer::record, Hotkey::Chord{*code, 0, QStringLiteral("Page Up")}};
        case keycode::pageDown:
            return {Answer::record, Hotkey::Chord{*code, 0, QStringLiteral("Page Down")}};
        default:
            break;
        }
    }
    // Shift does not count as enough by itself: Shift+A is refused, as is a bare F5, while
    // Ctrl+Shift+A goes on to be recorded.
    if ((flags & (keyflag::super | keyflag::alt | keyflag::ctrl)) == 0) {
        return {Answer::refuse, std::nullopt};
    }
    // Ctrl+Shift+1 may arrive as Key_Exclam; it becomes digit1 with the shift and ctrl flags and
    // the label "⇧⌘ 1".
    return {
        Answer::record,
        Hotkey::Chord{*code, flags, modifierSymbols(flags) + QLatin1Char(' ') + keyName(*code)}};
}

} // namespace kestrola::keychord
