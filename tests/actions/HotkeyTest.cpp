/*
 * Checks the mapping between hotkey cases and their label text in both directions. One test walks
 * the whole case list in order and takes each case to its label and back. The other feeds in
 * strings that differ slightly from a label and expects no case, so lookup has to be exact, with
 * no trimming and no folding of capitals.
 */
#include "actions/Hotkey.h"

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
    // Stops the test on a mismatch, because the loop indexes expected by the size of cases and
    // would read past the array if the list were longer.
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
    // The row ending in U+FE0F, a variation selector, can look the same on screen as the real
    // label but compares unequal.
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
