// How the recogniser is told to hear the words of application names: the pronunciations the
// grammar's dictionary gives them, from the model's dictionary, espeak-ng and the ways names
// are said (letters for acronyms, names run together split at their capitals).

#include "platform/linux/GrammarDictionary.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "voice/VoiceGrammar.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

std::vector<Assignment> named(const QStringList& names) {
    std::vector<Assignment> apps;
    for (const QString& name : names) {
        Assignment a;
        a.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + name +
                                    QStringLiteral(".desktop"));
        a.bundleID = QString(name).remove(u' ').toLower() + QStringLiteral(".desktop");
        apps.push_back(a);
    }
    return apps;
}

GrammarDictionary dictionaryFor(const std::vector<Assignment>& apps) {
    return GrammarDictionary::build(PocketSphinxEngine::Options{}.dictionaryFile(),
                                    VoiceGrammar::phrases(apps, CommandLibrary{}),
                                    VoiceGrammar::sayings(apps));
}

TEST(NamePronunciation, NamesAreHeardAsPeopleSayThem) {
    struct Case {
        const char* name;
        const char* word;
        std::vector<const char*> pronunciations; // each must be among the word's
    };
    const std::vector<Case> cases = {
        // Acronyms: spelled, and read as a word (espeak-ng's reading, kept as an alternate).
        {"OBS Studio", "obs", {"OW B IY EH S"}},
        {"VLC", "vlc", {"V IY EH L S IY"}},
        {"GIMP", "gimp", {"JH IY AY EH M P IY", "G IH M P"}},
        {"GNOME", "gnome", {"JH IY EH N OW EH M IY", "N OW M"}},
        {"KDE Connect", "kde", {"K EY D IY IY"}},
        // Run together: split at the capitals, a run of capitals spelled.
        {"KeePassXC", "keepassxc", {"K IY P AE S EH K S S IY"}},
        {"VirtualBox", "virtualbox", {"V ER CH UW AH L B AA K S", "V AH CH UW AH L B AA K S"}},
        {"HandBrake", "handbrake", {"HH AE N D B R EY K"}},
        {"XTerm", "xterm", {"EH K S T ER M"}},
        // A plain word stays as the dictionary says it.
        {"Calculator", "calculator", {"K AE L K Y AH L EY T ER"}},
    };
    QStringList names;
    for (const Case& c : cases) {
        names << QString::fromLatin1(c.name);
    }
    const GrammarDictionary dictionary = dictionaryFor(named(names));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = dictionary.words.find(QString::fromLatin1(c.word));
        ASSERT_NE(found, dictionary.words.end());
        for (const char* phones : c.pronunciations) {
            EXPECT_TRUE(found->second.contains(QLatin1String(phones)))
                << phones << " not in: " << found->second.join(QStringLiteral(" | ")).toStdString();
        }
    }
    // The word of a name said as written has no spelled reading.
    const QStringList calculator = {QStringLiteral("K AE L K Y AH L EY T ER"),
                                    QStringLiteral("K AE L K Y AH L EY T AH")};
    EXPECT_EQ(dictionary.words.at(QStringLiteral("calculator")), calculator);
}

TEST(NamePronunciation, TheDictionaryHoldsTheGrammarsWordsAndNothingElse) {
    CommandLibrary commands;
    const std::vector<Assignment> apps = named(
        {QStringLiteral("KeePassXC"), QStringLiteral("Text Editor"), QStringLiteral("1Password")});
    const std::vector<QStringList> phrases = VoiceGrammar::phrases(apps, commands);
    QSet<QString> grammarWords;
    for (const QStringList& phrase : phrases) {
        for (const QString& word : phrase) {
            grammarWords.insert(word);
        }
    }
    const GrammarDictionary dictionary = GrammarDictionary::build(
        PocketSphinxEngine::Options{}.dictionaryFile(), phrases, VoiceGrammar::sayings(apps));
    QSet<QString> held;
    for (const auto& [word, pronunciations] : dictionary.words) {
        held.insert(word);
        EXPECT_FALSE(pronunciations.isEmpty()) << word.toStdString();
    }
    EXPECT_EQ(held, grammarWords); // the parts of "keepassxc" (kee, pass) are no words of it
    EXPECT_TRUE(dictionary.unpronounceable.isEmpty());
    // In the file format the recogniser reads: alternates numbered from the second.
    const QByteArray text = dictionary.text();
    EXPECT_TRUE(text.contains("\nkeepassxc(2) ")) << text.constData();
    EXPECT_TRUE(text.contains("\none W AH N\n")) << text.constData();
}

} // namespace
} // namespace kestrola
