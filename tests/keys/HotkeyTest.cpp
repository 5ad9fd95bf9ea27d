#include "keys/Hotkey.h"

#include <gtest/gtest.h>

using namespace kestrola;

// The labels are the stored form of a preset: one wrong code point and a saved setting no longer
// finds its case.
TEST(HotkeyLabels, EveryCaseInMenuOrderWithItsExactLabel) {
    const std::pair<Hotkey::Value, const char16_t*> expected[] = {
        {Hotkey::space, u"\u2325 Space"},
        {Hotkey::shiftSpace, u"\u2325\u21E7 Space"},
        {Hotkey::commandSpace, u"\u2325\u21E7\u2318 Space"},
        {Hotkey::fn, u"Double-tap fn / \U0001F310"},
        {Hotkey::option, u"Double-tap \u2325"},
        {Hotkey::rightOption, u"Double-tap \u2325 (Right)"},
        {Hotkey::rightCommand, u"Double-tap \u2318 (Right)"},
        {Hotkey::control, u"Double-tap \u2303"},
        {Hotkey::rightControl, u"Double-tap \u2303 (Right)"},
        {Hotkey::none, u"None"},
        {Hotkey::custom, u"Custom"},
    };
    const auto& cases = Hotkey::allCases();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString label = QString::fromUtf16(expected[i].second);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(cases[i].value(), expected[i].first);
        EXPECT_EQ(cases[i].rawValue(), label);
        EXPECT_EQ(Hotkey::fromRawValue(label), Hotkey(expected[i].first));
    }
}

TEST(HotkeyLabels, OnlyTheExactLabelFindsACase) {
    const char16_t* nearMisses[] = {
        u"",
        u"\u2325 space",
        u"\u2325 Space ",
        u"\u2325Space",
        u"Option Space",
        u"Double-tap \u2325 (right)",
        u"Double-tap fn / \U0001F310\uFE0F",
        u"Double-tap fn",
        u"none",
    };
    for (const char16_t* text : nearMisses) {
        const QString label = QString::fromUtf16(text);
        SCOPED_TRACE(label.toStdString());
        EXPECT_FALSE(Hotkey::fromRawValue(label));
    }
}

// What the user reads is this desktop's key names; the stored form above stays.
TEST(HotkeyLabels, EveryCaseIsShownInThisDesktopsKeyNames) {
    const std::pair<Hotkey::Value, const char*> expected[] = {
        {Hotkey::space, "Alt+Space"},
        {Hotkey::shiftSpace, "Alt+Shift+Space"},
        {Hotkey::commandSpace, "Ctrl+Alt+Shift+Space"},
        {Hotkey::fn, "Double-tap Fn"},
        {Hotkey::option, "Double-tap Alt"},
        {Hotkey::rightOption, "Double-tap Right Alt"},
        {Hotkey::rightCommand, "Double-tap Right Ctrl"},
        {Hotkey::control, "Double-tap Super"},
        {Hotkey::rightControl, "Double-tap Right Super"},
        {Hotkey::none, "None"},
        {Hotkey::custom, "Custom"},
    };
    const auto& cases = Hotkey::allCases();
    ASSERT_EQ(cases.size(), std::size(expected));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString label = QString::fromUtf8(expected[i].second);
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(cases[i].label(), label);
        // Both spellings find the case: the one shown and the stored one.
        EXPECT_EQ(Hotkey::fromLabel(label), Hotkey(expected[i].first));
        EXPECT_EQ(Hotkey::fromLabel(cases[i].rawValue()), Hotkey(expected[i].first));
        // The label is never mistaken for the stored form.
        if (label != cases[i].rawValue()) {
            EXPECT_FALSE(Hotkey::fromRawValue(label));
        }
    }
}

TEST(HotkeyLabels, OnlyAnExactSpellingFindsACaseByLabel) {
    const char* nearMisses[] = {"",
                                "Space",
                                "alt+space",
                                "Alt+Space ",
                                "Alt + Space",
                                "Double-tap Ctrl (Right)",
                                "Double-tap Right Ctrl+"};
    for (const char* text : nearMisses) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Hotkey::fromLabel(QString::fromUtf8(text)));
    }
}

TEST(HotkeyLabels, OnlyFnCannotBeSentHere) {
    for (const Hotkey hotkey : Hotkey::allCases()) {
        SCOPED_TRACE(hotkey.label().toStdString());
        const std::optional<QString> reason = hotkey.unavailableReason();
        EXPECT_EQ(reason.has_value(), hotkey == Hotkey::fn);
        if (reason) {
            EXPECT_FALSE(reason->isEmpty());
        }
    }
}

// A chord is shown from its key code and flags, whatever symbols its stored label holds; the
// stored label names only a key this program has no name for.
TEST(ChordLabels, ChordsAreShownInThisDesktopsKeyNames) {
    using namespace keyflag;
    const struct {
        Hotkey::Chord chord;
        const char* shown;
    } cases[] = {
        {{keycode::n, ctrl, "⌘N"}, "Ctrl+N"},
        {{keycode::k, ctrl | shift, "⇧⌘ K"}, "Ctrl+Shift+K"},
        {{keycode::space, super | alt, "⌃⌥ Space"}, "Super+Alt+Space"},
        {{keycode::z, super | alt | shift | ctrl, "⌃⌥⇧⌘ Z"}, "Super+Ctrl+Alt+Shift+Z"},
        // Keys the recorder names by code get their key-top names.
        {{keycode::right, ctrl, "⌘ Key 124"}, "Ctrl+Right"},
        {{keycode::returnKey, ctrl, "⌘ Key 36"}, "Ctrl+Enter"},
        {{keycode::f1, ctrl, "⌘ Key 122"}, "Ctrl+F1"},
        {{keycode::keypad1, ctrl, "⌘ 1"}, "Ctrl+Keypad 1"},
        {{keycode::digit1, ctrl | shift, "⇧⌘ 1"}, "Ctrl+Shift+1"},
        {{keycode::comma, alt, "⌥ ,"}, "Alt+,"},
        // Keys alone, as the built-in commands and older settings store them.
        {{keycode::returnKey, 0, "Enter"}, "Enter"},
        {{keycode::escape, 0, "⎋"}, "Escape"},
        {{keycode::pageDown, ctrl, "⌘⇟"}, "Ctrl+Page Down"},
        // A code no key here has a name for keeps the stored key name, or else its number.
        {{keycode::isoSection, ctrl, "⌘ §"}, "Ctrl+§"},
        {{keycode::isoSection, ctrl, "⌘"}, "Ctrl+Key 10"},
        {{300, 0, ""}, "Key 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.chord.displayLabel(), QString::fromUtf8(c.shown));
    }
}
