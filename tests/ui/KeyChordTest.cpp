// Key presses in the recorder: which are recorded, refused or ignored, and as which stored codes.

#include "ui/KeyChord.h"

#include "keys/KeyNames.h"

#include <gtest/gtest.h>

namespace kestrola {
namespace {

using keychord::Answer;

TEST(KeyChord, RecorderRules) {
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    constexpr auto alt = Qt::AltModifier;
    constexpr auto super = Qt::MetaModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        Answer answer;
    };
    const auto chord = [](std::uint16_t key, std::uint64_t flags, const char* label) {
        return Answer{Answer::record, Hotkey::Chord{key, flags, QString::fromUtf8(label)}};
    };
    const Answer refuse{Answer::refuse, std::nullopt};
    const Answer cancel{Answer::cancel, std::nullopt};
    const Answer ignore{Answer::ignore, std::nullopt};
    const Case cases[] = {
        {"Return alone", Qt::Key_Return, {}, chord(36, 0, "Enter")},
        {"Page Up alone", Qt::Key_PageUp, {}, chord(116, 0, "Page Up")},
        {"Page Down alone", Qt::Key_PageDown, {}, chord(121, 0, "Page Down")},
        {"Shift and Return", Qt::Key_Return, shift, refuse},
        {"a plain letter", Qt::Key_K, {}, refuse},
        {"Shift and a letter", Qt::Key_K, shift, refuse},
        {"the keypad's Enter alone", Qt::Key_Enter, Qt::KeypadModifier, refuse},
        {"Escape", Qt::Key_Escape, {}, cancel},
        {"Escape with Ctrl held", Qt::Key_Escape, ctrl, cancel},
        {"Ctrl alone", Qt::Key_Control, ctrl, ignore},
        {"Shift alone", Qt::Key_Shift, shift, ignore},
        {"Super alone", Qt::Key_Super_L, super, ignore},
        {"Caps Lock", Qt::Key_CapsLock, {}, ignore},
        {"Ctrl Shift K", Qt::Key_K, ctrl | shift,
         chord(40, keyflag::ctrl | keyflag::shift, "⇧⌘ K")},
        {"Super Alt Space", Qt::Key_Space, super | alt,
         chord(49, keyflag::super | keyflag::alt, "⌃⌥ Space")},
        {"Ctrl Space", Qt::Key_Space, ctrl, chord(49, keyflag::ctrl, "⌘ Space")},
        {"Ctrl Right arrow", Qt::Key_Right, ctrl, chord(124, keyflag::ctrl, "⌘ Key 124")},
        {"Ctrl Return", Qt::Key_Return, ctrl, chord(36, keyflag::ctrl, "⌘ Key 36")},
        {"Ctrl F1", Qt::Key_F1, ctrl, chord(122, keyflag::ctrl, "⌘ Key 122")},
        // Shift turns 1 into !, but the key is the same.
        {"Ctrl Shift 1", Qt::Key_Exclam, ctrl | shift,
         chord(18, keyflag::ctrl | keyflag::shift, "⇧⌘ 1")},
        {"Alt comma", Qt::Key_Comma, alt, chord(43, keyflag::alt, "⌥ ,")},
        {"Ctrl keypad 1", Qt::Key_1, ctrl | Qt::KeypadModifier, chord(83, keyflag::ctrl, "⌘ 1")},
        // Only the four modifiers are kept: AltGr's group switch is dropped.
        {"Ctrl with AltGr's group", Qt::Key_A, ctrl | Qt::GroupSwitchModifier,
         chord(0, keyflag::ctrl, "⌘ A")},
        {"all four", Qt::Key_Z, ctrl | shift | alt | super,
         chord(6, keyflag::super | keyflag::alt | keyflag::shift | keyflag::ctrl, "⌃⌥⇧⌘ Z")},
        // A key the stored form has no code for cannot be recorded.
        {"an unknown key", Qt::Key_LaunchMail, ctrl, refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = keychord::interpret(c.key, c.modifiers);
        EXPECT_EQ(answer.kind, c.answer.kind);
        if (c.answer.chord && answer.chord) {
            EXPECT_EQ(answer.chord->key, c.answer.chord->key);
            EXPECT_EQ(answer.chord->flags, c.answer.chord->flags);
            EXPECT_EQ(answer.chord->label.toStdString(), c.answer.chord->label.toStdString());
        }
        EXPECT_EQ(answer.chord.has_value(), c.answer.chord.has_value());
    }
}

// Recording Alt+Space gives exactly what the "⌥ Space" preset sends, and the keys the Linux
// keyboard layer knows by position come back as the same codes.
TEST(KeyChord, RecordedChordsAreThePresetsData) {
    const Answer altSpace = keychord::interpret(Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(altSpace.chord);
    const std::vector<Hotkey::Stroke> preset = Hotkey(Hotkey::space).strokes(std::nullopt);
    ASSERT_FALSE(preset.empty());
    EXPECT_EQ(altSpace.chord->key, preset.front().key);
    EXPECT_EQ(altSpace.chord->flags, preset.front().flags);

    const Answer custom = keychord::interpret(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(custom.chord);
    const std::vector<Hotkey::Stroke> sent = Hotkey(Hotkey::custom).strokes(custom.chord);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].key, 45); // N on the US layout
    EXPECT_EQ(sent[0].flags, keyflag::ctrl | keyflag::shift);
}

// Every key the recorder takes is shown by name, never as a bare code: a key added to the
// recorder's table needs a name too.
TEST(KeyChord, EveryRecordableKeyHasAName) {
    std::vector<int> keys;
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key) {
        keys.push_back(key);
    }
    for (int key = Qt::Key_Escape; key <= Qt::Key_F35; ++key) {
        keys.push_back(key);
    }
    keys.insert(keys.end(), {Qt::Key_VolumeUp, Qt::Key_VolumeDown, Qt::Key_VolumeMute});
    int recordable = 0;
    for (const int key : keys) {
        for (const bool keypad : {false, true}) {
            const std::optional<std::uint16_t> code = keychord::keyCode(key, keypad);
            if (!code) {
                continue;
            }
            ++recordable;
            SCOPED_TRACE(testing::Message() << "Qt key 0x" << std::hex << key << " keypad "
                                            << keypad << " code " << std::dec << *code);
            EXPECT_TRUE(keyDisplayName(*code));
        }
    }
    EXPECT_GT(recordable, 100); // the loop above really went through the table
}

} // namespace
} // namespace kestrola
