#include "ui/KeyChord.h"

#include <array>

namespace kestrola::keychord {

namespace {

struct KeyRow {
    int qtKey;
    std::uint16_t code;
    char character; // what the key types without modifiers, 0 for none
};

// Letters, digits and punctuation by their position on the US layout; the symbols Shift makes
// on these keys map to the same position.
constexpr KeyRow mainKeys[] = {
    {Qt::Key_A, 0, 'a'},
    {Qt::Key_S, 1, 's'},
    {Qt::Key_D, 2, 'd'},
    {Qt::Key_F, 3, 'f'},
    {Qt::Key_H, 4, 'h'},
    {Qt::Key_G, 5, 'g'},
    {Qt::Key_Z, 6, 'z'},
    {Qt::Key_X, 7, 'x'},
    {Qt::Key_C, 8, 'c'},
    {Qt::Key_V, 9, 'v'},
    {Qt::Key_B, 11, 'b'},
    {Qt::Key_Q, 12, 'q'},
    {Qt::Key_W, 13, 'w'},
    {Qt::Key_E, 14, 'e'},
    {Qt::Key_R, 15, 'r'},
    {Qt::Key_Y, 16, 'y'},
    {Qt::Key_T, 17, 't'},
    {Qt::Key_1, 18, '1'},
    {Qt::Key_Exclam, 18, '1'},
    {Qt::Key_2, 19, '2'},
    {Qt::Key_At, 19, '2'},
    {Qt::Key_3, 20, '3'},
    {Qt::Key_NumberSign, 20, '3'},
    {Qt::Key_4, 21, '4'},
    {Qt::Key_Dollar, 21, '4'},
    {Qt::Key_6, 22, '6'},
    {Qt::Key_AsciiCircum, 22, '6'},
    {Qt::Key_5, 23, '5'},
    {Qt::Key_Percent, 23, '5'},
    {Qt::Key_Equal, 24, '='},
    {Qt::Key_Plus, 24, '='},
    {Qt::Key_9, 25, '9'},
    {Qt::Key_ParenLeft, 25, '9'},
    {Qt::Key_7, 26, '7'},
    {Qt::Key_Ampersand, 26, '7'},
    {Qt::Key_Minus, 27, '-'},
    {Qt::Key_Underscore, 27, '-'},
    {Qt::Key_8, 28, '8'},
    {Qt::Key_Asterisk, 28, '8'},
    {Qt::Key_0, 29, '0'},
    {Qt::Key_ParenRight, 29, '0'},
    {Qt::Key_BracketRight, 30, ']'},
    {Qt::Key_BraceRight, 30, ']'},
    {Qt::Key_O, 31, 'o'},
    {Qt::Key_U, 32, 'u'},
    {Qt::Key_BracketLeft, 33, '['},
    {Qt::Key_BraceLeft, 33, '['},
    {Qt::Key_I, 34, 'i'},
    {Qt::Key_P, 35, 'p'},
    {Qt::Key_Return, 36, 0},
    {Qt::Key_L, 37, 'l'},
    {Qt::Key_J, 38, 'j'},
    {Qt::Key_Apostrophe, 39, '\''},
    {Qt::Key_QuoteDbl, 39, '\''},
    {Qt::Key_K, 40, 'k'},
    {Qt::Key_Semicolon, 41, ';'},
    {Qt::Key_Colon, 41, ';'},
    {Qt::Key_Backslash, 42, '\\'},
    {Qt::Key_Bar, 42, '\\'},
    {Qt::Key_Comma, 43, ','},
    {Qt::Key_Less, 43, ','},
    {Qt::Key_Slash, 44, '/'},
    {Qt::Key_Question, 44, '/'},
    {Qt::Key_N, 45, 'n'},
    {Qt::Key_M, 46, 'm'},
    {Qt::Key_Period, 47, '.'},
    {Qt::Key_Greater, 47, '.'},
    {Qt::Key_Tab, 48, 0},
    {Qt::Key_Backtab, 48, 0},
    {Qt::Key_Space, 49, ' '},
    {Qt::Key_QuoteLeft, 50, '`'},
    {Qt::Key_AsciiTilde, 50, '`'},
    {Qt::Key_Backspace, 51, 0},
    {Qt::Key_Escape, 53, 0},
    {Qt::Key_VolumeUp, 72, 0},
    {Qt::Key_VolumeDown, 73, 0},
    {Qt::Key_VolumeMute, 74, 0},
    {Qt::Key_Enter, 76, 0},
    {Qt::Key_Insert, 114, 0},
    {Qt::Key_Home, 115, 0},
    {Qt::Key_PageUp, 116, 0},
    {Qt::Key_Delete, 117, 0},
    {Qt::Key_End, 119, 0},
    {Qt::Key_PageDown, 121, 0},
    {Qt::Key_Left, 123, 0},
    {Qt::Key_Right, 124, 0},
    {Qt::Key_Down, 125, 0},
    {Qt::Key_Up, 126, 0},
    {Qt::Key_Clear, 71, 0},
    {Qt::Key_Help, 114, 0},
};

// Function keys F1 … F20 (the portable codes follow the other desktop's keyboard, not a run).
constexpr std::array<std::uint16_t, 20> functionKeys = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

// The keypad, reported by Qt with the keypad modifier.
constexpr KeyRow keypadKeys[] = {
    {Qt::Key_0, 82, '0'},     {Qt::Key_1, 83, '1'},      {Qt::Key_2, 84, '2'},
    {Qt::Key_3, 85, '3'},     {Qt::Key_4, 86, '4'},      {Qt::Key_5, 87, '5'},
    {Qt::Key_6, 88, '6'},     {Qt::Key_7, 89, '7'},      {Qt::Key_8, 91, '8'},
    {Qt::Key_9, 92, '9'},     {Qt::Key_Period, 65, '.'}, {Qt::Key_Asterisk, 67, '*'},
    {Qt::Key_Plus, 69, '+'},  {Qt::Key_Slash, 75, '/'},  {Qt::Key_Minus, 78, '-'},
    {Qt::Key_Equal, 81, '='}, {Qt::Key_Enter, 76, 0},
};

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

std::optional<std::uint16_t> portableKey(int key, bool keypad) {
    if (keypad) {
        for (const KeyRow& row : keypadKeys) {
            if (row.qtKey == key) {
                return row.code;
            }
        }
        // Keypad arrows, Home and the rest with Num Lock off: the main block's keys.
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20) {
        return functionKeys[static_cast<std::size_t>(key - Qt::Key_F1)];
    }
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

std::uint64_t portableFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= keyflag::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= keyflag::command;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= keyflag::control;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= keyflag::option;
    }
    return flags;
}

QString modifierSymbols(std::uint64_t flags) {
    QString symbols;
    if (flags & keyflag::control) {
        symbols += QStringLiteral("⌃");
    }
    if (flags & keyflag::option) {
        symbols += QStringLiteral("⌥");
    }
    if (flags & keyflag::shift) {
        symbols += QStringLiteral("⇧");
    }
    if (flags & keyflag::command) {
        symbols += QStringLiteral("⌘");
    }
    return symbols;
}

QString keyName(std::uint16_t key) {
    if (key == keycode::space) {
        return QStringLiteral("Space");
    }
    if (const KeyRow* row = rowForCode(key); row && row->character > ' ') {
        return QString(QLatin1Char(row->character)).toUpper();
    }
    return QStringLiteral("Key ") + QString::number(key);
}

Answer interpret(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Escape) {
        return {Answer::cancel, std::nullopt};
    }
    if (isModifierKey(key)) {
        return {};
    }
    const std::optional<std::uint16_t> code = portableKey(key, modifiers & Qt::KeypadModifier);
    if (!code) {
        return {Answer::refuse, std::nullopt};
    }
    const std::uint64_t flags = portableFlags(modifiers);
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
    if ((flags & (keyflag::control | keyflag::option | keyflag::command)) == 0) {
        return {Answer::refuse, std::nullopt};
    }
    return {
        Answer::record,
        Hotkey::Chord{*code, flags, modifierSymbols(flags) + QLatin1Char(' ') + keyName(*code)}};
}

} // namespace kestrola::keychord
