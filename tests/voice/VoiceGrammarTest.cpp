// The phrases the recogniser is given: what voice mode understands, spoken as the grammar reads
// it back.

#include "voice/VoiceGrammar.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>

namespace kestrola::test {
namespace {

// The url keeps the name as given while bundleID is lower-cased, so "Notes" and "notes" point at
// different files but share the key notes.desktop.
Assignment app(const QString& name) {
    Assignment a;
    a.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + name +
                                QStringLiteral(".desktop"));
    a.bundleID = name.toLower() + QStringLiteral(".desktop");
    return a;
}

// The whole phrase has to match, word for word. The text is split at each single space, so it is
// written in lower case as the grammar gives it, and a doubled space would add an empty word.
bool has(const std::vector<QStringList>& phrases, const QString& text) {
    return std::find(phrases.begin(), phrases.end(), text.split(u' ')) != phrases.end();
}

TEST(VoiceGrammar, DigitsInNamesAreSpokenOneByOneAsNumberWords) {
    EXPECT_EQ(VoiceGrammar::spokenName(QStringLiteral("1Password")),
              (QStringList{"one", "password"}));
    EXPECT_EQ(VoiceGrammar::spokenName(QStringLiteral("Office 365")),
              (QStringList{"office", "three", "six", "five"}));
    // A digit starts a new word even with no space before it, here between "MP" and "3".
    EXPECT_EQ(VoiceGrammar::spokenName(QStringLiteral("MP3 Tagger")),
              (QStringList{"mp", "three", "tagger"}));
    EXPECT_EQ(VoiceGrammar::spokenName(QStringLiteral("Text-Editor!")),
              (QStringList{"text", "editor"}));
}

TEST(VoiceGrammar, HoldsCancelTheVerbsWithEveryOwnNameAndShortNameAndTheUsersPhrases) {
    CommandLibrary library;
    library.entries.emplace(QUuid::createUuid(),
                            CommandLibrary::Entry{QStringLiteral("Backup"), QStringLiteral("true"),
                                                  QStringLiteral("Start the Backup!"),
                                                  std::nullopt});
    // An entry without a phrase adds nothing, and the count at the end of the test relies on that.
    library.entries.emplace(QUuid::createUuid(), CommandLibrary::Entry{QStringLiteral("No phrase"),
                                                                       QStringLiteral("true"),
                                                                       std::nullopt, std::nullopt});
    const std::vector<QStringList> phrases =
        VoiceGrammar::phrases({app(QStringLiteral("Calculator")), app(QStringLiteral("1Password")),
                               app(QStringLiteral("Final Cut Pro")), app(QStringLiteral("Notes")),
                               app(QStringLiteral("notes")), app(QStringLiteral("X Server"))},
                              library);

    // A name of several words is also offered with words left off its end: Final Cut Pro answers
    // to "final cut" and "final" too.
    for (const char* expected :
         {"cancel", "never mind", "open calculator", "launch calculator", "switch to calculator",
          "close calculator", "open one password", "close final cut pro", "open final cut",
          "switch to final", "start the backup"}) {
        EXPECT_TRUE(has(phrases, QString::fromLatin1(expected))) << expected;
    }
    // Two applications with one key only ever come out ambiguous: not offered. A one-letter
    // short name never matches.
    EXPECT_FALSE(has(phrases, QStringLiteral("open notes")));
    EXPECT_FALSE(has(phrases, QStringLiteral("open x")));
    EXPECT_TRUE(has(phrases, QStringLiteral("open x server")));
    // Each phrase once.
    std::vector<QStringList> sorted = phrases;
    // adjacent_find compares neighbours, so equal phrases have to be sorted next to each other
    // first.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // Two cancel phrases, four verbs for each spoken name and one user phrase make 27. Calculator,
    // 1Password and X Server have one name each, Final Cut Pro has three, and the two Notes have
    // none.
    EXPECT_EQ(phrases.size(), 2u + 4 * (1 + 1 + 3 + 1) + 1);
}

TEST(VoiceGrammar, NoApplicationsAndNoCommandsLeaveTheCancelPhrases) {
    const std::vector<QStringList> phrases = VoiceGrammar::phrases({}, CommandLibrary{});
    // Comparing whole vectors makes the order part of the check: "cancel" first, then "never
    // mind".
    const std::vector<QStringList> expected{{"cancel"}, {"never", "mind"}};
    EXPECT_EQ(phrases, expected);
}

} // namespace
} // namespace kestrola::test
