/*
 * Translates key codes into X key symbols, and modifier flags into their left and right key
 * symbols. The key table is written as a list of rows; the first lookup turns it into an array of
 * pointers indexed by key code, so later lookups need no search. Both tables are function-local
 * statics that are built once and then left unchanged. The spans handed out point straight into
 * them and therefore stay valid while the program runs, with nothing for the caller to free.
 */
#include "platform/linux/X11KeyTable.h"

#include "platform/KeyCodes.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace kestrola::platform::x11 {

namespace {

// One key code with the key symbols that can stand for it, preferred one first. A second symbol
// covers a physical key that X names in more than one way: keypad 1 is XK_KP_1 or XK_KP_End,
// depending on Num Lock.
struct Row {
    // Must be below 128, since keysymsFor() uses it unchecked as an index into an array of that
    // size.
    std::uint16_t key;
    std::vector<std::uint32_t> keysyms;
};

// Key codes name positions of the standard US keyboard. Letters and punctuation map to the symbol
// that position types without shift on that layout, so a shortcut such as Ctrl+N reaches the
// application as Ctrl+N whatever the user's layout.
const std::vector<Row>& rows() {
    // Static because the index in keysymsFor() keeps pointers to the vectors in these rows; the
    // table must not be rebuilt or changed afterwards. The order of rows carries no meaning.
    static const std::vector<Row> table = {
        {keycode::a, {XK_a}},
        {keycode::s, {XK_s}},
        {keycode::d, {XK_d}},
        {keycode::f, {XK_f}},
        {keycode::h, {XK_h}},
        {keycode::g, {XK_g}},
        {keycode::z, {XK_z}},
        {keycode::x, {XK_x}},
        {keycode::c, {XK_c}},
        {keycode::v, {XK_v}},
        {keycode::b, {XK_b}},
        {keycode::q, {XK_q}},
        {keycode::w, {XK_w}},
        {keycode::e, {XK_e}},
        {keycode::r, {XK_r}},
        {keycode::y, {XK_y}},
        {keycode::t, {XK_t}},
        {keycode::digit1, {XK_1}},
        {keycode::digit2, {XK_2}},
        {keycode::digit3, {XK_3}},
        {keycode::digit4, {XK_4}},
        {keycode::digit6, {XK_6}},
        {keycode::digit5, {XK_5}},
        {keycode::equal, {XK_equal}},
        {keycode::digit9, {XK_9}},
        {keycode::digit7, {XK_7}},
        {keycode::minus, {XK_minus}},
        {keycode::digit8, {XK_8}},
        {keycode::digit0, {XK_0}},
        {keycode::rightBracket, {XK_bracketright}},
        {keycode::o, {XK_o}},
        {keycode::u, {XK_u}},
        {keycode::leftBracket, {XK_bracketleft}},
        {keycode::i, {XK_i}},
        {keycode::p, {XK_p}},
        {keycode::returnKey, {XK_Return}},
        {keycode::l, {XK_l}},
        {keycode::j, {XK_j}},
        {keycode::apostrophe, {XK_apostrophe}},
        {keycode::k, {XK_k}},
        {keycode::semicolon, {XK_semicolon}},
        {keycode::backslash, {XK_backslash}},
        {keycode::comma, {XK_comma}},
        {keycode::slash, {XK_slash}},
        {keycode::n, {XK_n}},
        {keycode::m, {XK_m}},
        {keycode::period, {XK_period}},
        {keycode::tab, {XK_Tab}},
        {keycode::space, {XK_space}},
        {keycode::grave, {XK_grave}},
        {keycode::backspace, {XK_BackSpace}},
        {keycode::escape, {XK_Escape}},
        {keycode::rightCtrl, {XK_Control_R}},
        {keycode::leftCtrl, {XK_Control_L}},
        {keycode::leftShift, {XK_Shift_L}},
        {keycode::capsLock, {XK_Caps_Lock}},
        {keycode::leftAlt, {XK_Alt_L}},
        {keycode::leftSuper, {XK_Super_L}},
        {keycode::rightShift, {XK_Shift_R}},
        // Many layouts put AltGr where the right Alt key is.
        {keycode::rightAlt, {XK_Alt_R, XK_ISO_Level3_Shift}},
        {keycode::rightSuper, {XK_Super_R}},
        {keycode::f17, {XK_F17}},
        {keycode::keypadDecimal, {XK_KP_Decimal}},
        {keycode::keypadMultiply, {XK_KP_Multiply}},
        {keycode::keypadPlus, {XK_KP_Add}},
        {keycode::numLock, {XK_Num_Lock}},
        {keycode::volumeUp, {XF86XK_AudioRaiseVolume}},
        {keycode::volumeDown, {XF86XK_AudioLowerVolume}},
        {keycode::mute, {XF86XK_AudioMute}},
        {keycode::keypadDivide, {XK_KP_Divide}},
        {keycode::keypadEnter, {XK_KP_Enter}},
        {keycode::keypadMinus, {XK_KP_Subtract}},
        {keycode::f18, {XK_F18}},
        {keycode::f19, {XK_F19}},
        {keycode::keypadEquals, {XK_KP_Equal}},
        {keycode::keypad0, {XK_KP_0, XK_KP_Insert}},
        {keycode::keypad1, {XK_KP_1, XK_KP_End}},
        {keycode::keypad2, {XK_KP_2, XK_KP_Down}},
        {keycode::keypad3, {XK_KP_3, XK_KP_Next}},
        {keycode::keypad4, {XK_KP_4, XK_KP_Left}},
        {keycode::keypad5, {XK_KP_5, XK_KP_Begin}},
        {keycode::keypad6, {XK_KP_6, XK_KP_Right}},
        {keycode::keypad7, {XK_KP_7, XK_KP_Home}},
        {keycode::f20, {XK_F20}},
        {keycode::keypad8, {XK_KP_8, XK_KP_Up}},
        {keycode::keypad9, {XK_KP_9, XK_KP_Prior}},
        {keycode::f5, {XK_F5}},
        {keycode::f6, {XK_F6}},
        {keycode::f7, {XK_F7}},
        {keycode::f3, {XK_F3}},
        {keycode::f8, {XK_F8}},
        {keycode::f9, {XK_F9}},
        {keycode::f11, {XK_F11}},
        {keycode::f13, {XK_F13}},
        {keycode::f16, {XK_F16}},
        {keycode::f14, {XK_F14}},
        {keycode::f10, {XK_F10}},
        {keycode::f12, {XK_F12}},
        {keycode::f15, {XK_F15}},
        {keycode::insert, {XK_Insert}},
        {keycode::home, {XK_Home}},
        {keycode::pageUp, {XK_Prior}},
        {keycode::deleteKey, {XK_Delete}},
        {keycode::f4, {XK_F4}},
        {keycode::end, {XK_End}},
        {keycode::f2, {XK_F2}},
        {keycode::pageDown, {XK_Next}},
        {keycode::f1, {XK_F1}},
        {keycode::left, {XK_Left}},
        {keycode::right, {XK_Right}},
        {keycode::down, {XK_Down}},
        {keycode::up, {XK_Up}},
    };
    return table;
}

} // namespace

std::span<const std::uint32_t> keysymsFor(std::uint16_t key) {
    // Indexed once: the table is looked up for every event and every key-state question.
    static const std::array<const std::vector<std::uint32_t>*, 128> index = [] {
        // The braces set every pointer to null, which marks the codes that have no row.
        std::array<const std::vector<std::uint32_t>*, 128> result{};
        // Has to be a reference: a copied row would end with each turn of the loop and leave its
        // pointer dangling. Should two rows share a key, the later one would win.
        for (const Row& row : rows()) {
            result[row.key] = &row.keysyms;
        }
        return result;
    }();
    // The range test comes first, so a code such as 200 never reaches the array. Codes past the
    // end and codes without a row both give an empty span.
    if (key >= index.size() || index[key] == nullptr) {
        return {};
    }
    // The vector converts to a span over its own elements; nothing is copied.
    return *index[key];
}

std::span<const ModifierKeysyms> modifierKeysyms() {
    // The order matters to X11Keyboard::post(), which presses modifiers in this order and releases
    // them in reverse. The left symbol is also the one whose keycode it prefers to press.
    // XK_ISO_Level3_Shift is not listed, so AltGr does not count as Alt here.
    static const ModifierKeysyms table[] = {
        {keyflag::ctrl, XK_Control_L, XK_Control_R},
        {keyflag::super, XK_Super_L, XK_Super_R},
        {keyflag::alt, XK_Alt_L, XK_Alt_R},
        {keyflag::shift, XK_Shift_L, XK_Shift_R},
    };
    return table;
}

} // namespace kestrola::platform::x11
