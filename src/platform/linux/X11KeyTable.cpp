#include "platform/linux/X11KeyTable.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace kestrola::platform::x11 {

namespace {

struct Row {
    std::uint16_t key;
    std::vector<std::uint32_t> keysyms;
};

// Portable virtual key codes follow the positions of the standard US keyboard. Letters and
// punctuation map to the symbol that position types without shift on that layout, so a shortcut
// such as ⌘N reaches the application as Ctrl+N whatever the user's layout.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {0, {XK_a}},
        {1, {XK_s}},
        {2, {XK_d}},
        {3, {XK_f}},
        {4, {XK_h}},
        {5, {XK_g}},
        {6, {XK_z}},
        {7, {XK_x}},
        {8, {XK_c}},
        {9, {XK_v}},
        {11, {XK_b}},
        {12, {XK_q}},
        {13, {XK_w}},
        {14, {XK_e}},
        {15, {XK_r}},
        {16, {XK_y}},
        {17, {XK_t}},
        {18, {XK_1}},
        {19, {XK_2}},
        {20, {XK_3}},
        {21, {XK_4}},
        {22, {XK_6}},
        {23, {XK_5}},
        {24, {XK_equal}},
        {25, {XK_9}},
        {26, {XK_7}},
        {27, {XK_minus}},
        {28, {XK_8}},
        {29, {XK_0}},
        {30, {XK_bracketright}},
        {31, {XK_o}},
        {32, {XK_u}},
        {33, {XK_bracketleft}},
        {34, {XK_i}},
        {35, {XK_p}},
        {36, {XK_Return}},
        {37, {XK_l}},
        {38, {XK_j}},
        {39, {XK_apostrophe}},
        {40, {XK_k}},
        {41, {XK_semicolon}},
        {42, {XK_backslash}},
        {43, {XK_comma}},
        {44, {XK_slash}},
        {45, {XK_n}},
        {46, {XK_m}},
        {47, {XK_period}},
        {48, {XK_Tab}},
        {49, {XK_space}},
        {50, {XK_grave}},
        {51, {XK_BackSpace}},
        {53, {XK_Escape}},
        {54, {XK_Control_R}},
        {55, {XK_Control_L}},
        {56, {XK_Shift_L}},
        {57, {XK_Caps_Lock}},
        {58, {XK_Alt_L}},
        {59, {XK_Super_L}},
        {60, {XK_Shift_R}},
        // Many layouts put AltGr where the right Alt key is.
        {61, {XK_Alt_R, XK_ISO_Level3_Shift}},
        {62, {XK_Super_R}},
        {64, {XK_F17}},
        {65, {XK_KP_Decimal}},
        {67, {XK_KP_Multiply}},
        {69, {XK_KP_Add}},
        {71, {XK_Num_Lock}}, // keypad Clear sits where PC keyboards have Num Lock
        {72, {XF86XK_AudioRaiseVolume}},
        {73, {XF86XK_AudioLowerVolume}},
        {74, {XF86XK_AudioMute}},
        {75, {XK_KP_Divide}},
        {76, {XK_KP_Enter}},
        {78, {XK_KP_Subtract}},
        {79, {XK_F18}},
        {80, {XK_F19}},
        {81, {XK_KP_Equal}},
        {82, {XK_KP_0, XK_KP_Insert}},
        {83, {XK_KP_1, XK_KP_End}},
        {84, {XK_KP_2, XK_KP_Down}},
        {85, {XK_KP_3, XK_KP_Next}},
        {86, {XK_KP_4, XK_KP_Left}},
        {87, {XK_KP_5, XK_KP_Begin}},
        {88, {XK_KP_6, XK_KP_Right}},
        {89, {XK_KP_7, XK_KP_Home}},
        {90, {XK_F20}},
        {91, {XK_KP_8, XK_KP_Up}},
        {92, {XK_KP_9, XK_KP_Prior}},
        {96, {XK_F5}},
        {97, {XK_F6}},
        {98, {XK_F7}},
        {99, {XK_F3}},
        {100, {XK_F8}},
        {101, {XK_F9}},
        {103, {XK_F11}},
        {105, {XK_F13}},
        {106, {XK_F16}},
        {107, {XK_F14}},
        {109, {XK_F10}},
        {111, {XK_F12}},
        {113, {XK_F15}},
        {114, {XK_Insert}}, // Help sits where PC keyboards have Insert
        {115, {XK_Home}},
        {116, {XK_Prior}},
        {117, {XK_Delete}},
        {118, {XK_F4}},
        {119, {XK_End}},
        {120, {XK_F2}},
        {121, {XK_Next}},
        {122, {XK_F1}},
        {123, {XK_Left}},
        {124, {XK_Right}},
        {125, {XK_Down}},
        {126, {XK_Up}},
    };
    return table;
}

} // namespace

std::span<const std::uint32_t> keysymsFor(std::uint16_t key) {
    // Indexed once: the table is looked up for every event and every key-state question.
    static const std::array<const std::vector<std::uint32_t>*, 128> index = [] {
        std::array<const std::vector<std::uint32_t>*, 128> result{};
        for (const Row& row : rows()) {
            result[row.key] = &row.keysyms;
        }
        return result;
    }();
    if (key >= index.size() || index[key] == nullptr) {
        return {};
    }
    return *index[key];
}

std::span<const ModifierKeysyms> modifierKeysyms() {
    static const ModifierKeysyms table[] = {
        {0x100000, XK_Control_L, XK_Control_R}, // command
        {0x40000, XK_Super_L, XK_Super_R},      // control
        {0x80000, XK_Alt_L, XK_Alt_R},          // option
        {0x20000, XK_Shift_L, XK_Shift_R},      // shift
    };
    return table;
}

} // namespace kestrola::platform::x11
