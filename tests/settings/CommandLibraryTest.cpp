#include "settings/CommandLibrary.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "settings/PresetBatches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

using Entry = CommandLibrary::Entry;

const QString commandsKey = QStringLiteral("commands");

QStringList names(const CommandLibrary& library) {
    QStringList result;
    for (const auto& [id, entry] : library.entries) {
        result << entry.name;
    }
    result.sort();
    return result;
}

QStringList presetNames(std::size_t fromBatch) {
    QStringList result;
    for (std::size_t b = fromBatch; b < presetBatches().size(); ++b) {
        for (const PresetCommand& preset : presetBatches()[b]) {
            result << preset.name;
        }
    }
    return result;
}

Entry script(const QString& name, const QString& text, std::optional<QString> phrase = {}) {
    return Entry{name, text, std::move(phrase), std::nullopt};
}

MemoryPreferencesStore storeWithLibrary(const QByteArray& data) {
    MemoryPreferencesStore store;
    store.setObject(commandsKey, data);
    store.clearWrites();
    return store;
}

TEST(PresetBatches, HoldTheBuiltInShortcutsInFourBatches) {
    const auto& batches = presetBatches();
    ASSERT_EQ(batches.size(), std::size_t(CommandLibrary::currentPresetVersion));
    EXPECT_EQ(presetNames(0), (QStringList{"New", "Close Tab", "Close", "New Tab", "Enter",
                                           "Escape", "Scroll Up", "Scroll Down"}));
    EXPECT_EQ(batches[0][2].chord, (Hotkey::Chord{12, 0x100000, QStringLiteral("⌘Q")}));
    EXPECT_EQ(batches[1][1].chord, (Hotkey::Chord{36, 0, QStringLiteral("Enter")}));
    EXPECT_EQ(batches[3][0].chord, (Hotkey::Chord{116, 0, QStringLiteral("Page Up")}));
}

TEST(CommandLibraryLoad, AnEmptyStoreGetsEveryBuiltInAndIsWritten) {
    MemoryPreferencesStore store;
    const CommandLibrary library = CommandLibrary::load(store);
    QStringList expected = presetNames(0);
    expected.sort();
    EXPECT_EQ(names(library), expected);
    for (const auto& [id, entry] : library.entries) {
        EXPECT_EQ(entry.phrase, entry.name);
        EXPECT_TRUE(entry.script.isEmpty());
        EXPECT_TRUE(entry.chord.has_value());
    }
    EXPECT_EQ(library.installedPresets, true);
    EXPECT_EQ(library.presetVersion, 4);
    EXPECT_TRUE(library.selected.empty());
    EXPECT_EQ(store.writes(), QStringList{commandsKey});
    EXPECT_EQ(CommandLibrary::decode(*store.data(commandsKey)), library);
}

TEST(CommandLibraryLoad, TheOlderMarkerCountsAsTheFirstBatch) {
    MemoryPreferencesStore store =
        storeWithLibrary(R"({"installedPresets":true,"entries":[],"selected":{}})");
    const CommandLibrary library = CommandLibrary::load(store);
    QStringList expected = presetNames(1);
    expected.sort();
    EXPECT_EQ(names(library), expected);
    EXPECT_EQ(library.presetVersion, 4);
    EXPECT_EQ(store.writes(), QStringList{commandsKey});
}

TEST(CommandLibraryLoad, ACurrentLibraryIsReturnedUnchangedAndNotWritten) {
    for (const char* version : {"4", "9", "5000000000"}) {
        const QByteArray data = QByteArray(R"({"presetVersion":)") + version +
                                R"(,"entries":["0F4E3D2C-1B0A-4998-8776-655443322110",)"
                                R"({"name":"Notes","script":"open notes"}],"selected":{"2":)"
                                R"("0F4E3D2C-1B0A-4998-8776-655443322110"}})";
        MemoryPreferencesStore store = storeWithLibrary(data);
        const CommandLibrary library = CommandLibrary::load(store);
        EXPECT_EQ(names(library), QStringList{"Notes"}) << version;
        EXPECT_EQ(library.selected.size(), 1u);
        EXPECT_FALSE(library.installedPresets.has_value());
        EXPECT_TRUE(store.writes().isEmpty()) << version;
    }
}

TEST(CommandLibraryLoad, AVersionBelowTheIntegerRangeOffersEveryBatch) {
    MemoryPreferencesStore store =
        storeWithLibrary(R"({"presetVersion":-5000000000,"entries":[],"selected":{}})");
    const CommandLibrary library = CommandLibrary::load(store);
    QStringList expected = presetNames(0);
    expected.sort();
    EXPECT_EQ(names(library), expected);
    EXPECT_EQ(library.presetVersion, 4);
}

TEST(CommandLibraryLoad, BuiltInsWhoseNameOrPhraseIsTakenAreSkipped) {
    const QByteArray data =
        R"({"presetVersion":1,"entries":[)"
        R"("A0000000-0000-4000-8000-000000000001",{"name":"new tab","script":"x"},)"
        R"("A0000000-0000-4000-8000-000000000002",{"name":"Tabs","script":"y","phrase":"Escape!"}],)"
        R"("selected":{}})";
    MemoryPreferencesStore store = storeWithLibrary(data);
    const CommandLibrary library = CommandLibrary::load(store);
    EXPECT_EQ(names(library),
              (QStringList{"Enter", "Scroll Down", "Scroll Up", "Tabs", "new tab"}));
    EXPECT_EQ(library.presetVersion, 4);
}

TEST(CommandLibraryLoad, APhraseWithOtherPunctuationTakesTheBuiltIn) {
    const QByteArray data =
        R"({"presetVersion":1,"entries":[)"
        R"("A0000000-0000-4000-8000-000000000002",{"name":"Tabs","script":"y","phrase":"New-Tab!"}],)"
        R"("selected":{}})";
    MemoryPreferencesStore store = storeWithLibrary(data);
    EXPECT_FALSE(names(CommandLibrary::load(store)).contains("New Tab"));
}

struct BadLibrary {
    const char* what;
    QByteArray data;
};

class CommandLibraryUndecodable : public ::testing::TestWithParam<BadLibrary> {};

TEST_P(CommandLibraryUndecodable, GivesAnEmptyLibraryAndLeavesTheStoreAlone) {
    MemoryPreferencesStore store = storeWithLibrary(GetParam().data);
    EXPECT_EQ(CommandLibrary::load(store), CommandLibrary{}) << GetParam().what;
    EXPECT_TRUE(store.writes().isEmpty());
    EXPECT_EQ(store.data(commandsKey), GetParam().data);
}

#define ID "\"A0000000-0000-4000-8000-000000000001\""
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLibraryUndecodable,
    ::testing::Values(
        BadLibrary{"malformed JSON", R"({"entries":[)"},
        BadLibrary{"missing entries", R"({"selected":{}})"},
        BadLibrary{"missing selected", R"({"entries":[]})"},
        BadLibrary{"entries as an object", R"({"entries":{},"selected":{}})"},
        BadLibrary{"odd number of items", R"({"entries":[)" ID R"(],"selected":{}})"},
        BadLibrary{"identifier that is no UUID",
                   R"({"entries":["A000",{"name":"a","script":"b"}],"selected":{}})"},
        BadLibrary{
            "identifier with braces",
            R"({"entries":["{A0000000-0000-4000-8000-000000000001}",{"name":"a","script":"b"}],"selected":{}})"},
        BadLibrary{"entry without a script",
                   R"({"entries":[)" ID R"(,{"name":"a"}],"selected":{}})"},
        BadLibrary{"phrase as a number",
                   R"({"entries":[)" ID R"(,{"name":"a","script":"b","phrase":1}],"selected":{}})"},
        BadLibrary{"chord without a label",
                   R"({"entries":[)" ID
                   R"(,{"name":"a","script":"","chord":{"key":1,"flags":0}}],"selected":{}})"},
        BadLibrary{"selection that is no UUID", R"({"entries":[],"selected":{"1":"x"}})"},
        BadLibrary{"selection under a name that is no number",
                   R"({"entries":[],"selected":{"one":)" ID "}}"},
        BadLibrary{"presetVersion as a text",
                   R"({"presetVersion":"4","entries":[],"selected":{}})"},
        BadLibrary{"presetVersion with a fraction",
                   R"({"presetVersion":4.5,"entries":[],"selected":{}})"},
        BadLibrary{"installedPresets as a number",
                   R"({"installedPresets":1,"entries":[],"selected":{}})"}));
#undef ID

TEST(CommandLibrary, StoredFormAlternatesUpperCaseIdentifiersAndEntries) {
    CommandLibrary library;
    const QUuid a = QUuid::fromString(QStringLiteral("a0000000-0000-4000-8000-0000000000ff"));
    library.entries[a] = Entry{"Copy", "", "copy it", Hotkey::Chord{8, 0x100000, "⌘C"}};
    library.selected[3] = a;
    const QJsonObject object = QJsonDocument::fromJson(library.encode()).object();
    EXPECT_EQ(object.keys(), (QStringList{"entries", "selected"}));
    const QJsonArray pairs = object.value("entries").toArray();
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].toString(), QStringLiteral("A0000000-0000-4000-8000-0000000000FF"));
    EXPECT_EQ(pairs[1].toObject().keys(), (QStringList{"chord", "name", "phrase", "script"}));
    EXPECT_EQ(object.value("selected").toObject().value("3").toString(), pairs[0].toString());
    EXPECT_EQ(CommandLibrary::decode(library.encode()), library);
}

struct NormalizedCase {
    QString text;
    QString expected;
};

class Normalized : public ::testing::TestWithParam<NormalizedCase> {};

TEST_P(Normalized, LowerCasesAndKeepsOnlyWordsOfLettersAndNumbers) {
    EXPECT_EQ(CommandLibrary::normalized(GetParam().text), GetParam().expected)
        << GetParam().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Normalized,
    ::testing::Values(NormalizedCase{"  Scroll-Up!! ", "scroll up"},
                      NormalizedCase{"Tab 2", "tab 2"}, NormalizedCase{"...", ""},
                      NormalizedCase{"", ""}, NormalizedCase{"Ouvrir\tÉCRAN\n", "ouvrir écran"},
                      // A decomposed accent is one letter with its mark, as people read it.
                      NormalizedCase{QString::fromUtf8("Cafe\xCC\x81 au lait"), "café au lait"},
                      NormalizedCase{"Straße №5", "straße 5"}, NormalizedCase{"ΟΔΟΣ", "οδοσ"},
                      // Letters outside the basic plane are letters too.
                      NormalizedCase{QString::fromUtf8("\xF0\x9D\x90\x80pp \xF0\x9F\x8E\x89 go"),
                                     QString::fromUtf8("\xF0\x9D\x90\x80pp go")},
                      NormalizedCase{"١٢٣ x", "١٢٣ x"}));

class CommandLibraryRules : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryPreferencesStore store;
        library = CommandLibrary::load(store);
        notes = QUuid::createUuid();
        library.entries[notes] = script("Notes", "open -a notes", "take a note");
    }
    QUuid idOf(const QString& name) const {
        for (const auto& [id, entry] : library.entries) {
            if (entry.name == name) {
                return id;
            }
        }
        return {};
    }
    CommandLibrary library;
    QUuid notes;
};

TEST_F(CommandLibraryRules, VoiceIDMatchesPhrasesWordForWord) {
    EXPECT_EQ(library.voiceID("scroll, UP"), idOf("Scroll Up"));
    EXPECT_EQ(library.voiceID("Take-a NOTE."), notes);
    EXPECT_FALSE(library.voiceID(""));
    EXPECT_FALSE(library.voiceID("?!"));
    EXPECT_FALSE(library.voiceID("scroll"));
}

TEST_F(CommandLibraryRules, ValidRefusesTakenBlankAndWordlessEntries) {
    const QUuid fresh = QUuid::createUuid();
    const Hotkey::Chord chord{0, 0x100000, "⌘A"};
    struct Case {
        const char* what;
        Entry entry;
        QUuid id;
        bool valid;
    };
    const Case cases[] = {
        {"a plain script entry", script("Build", "make"), fresh, true},
        {"phrase of only punctuation", script("Build", "make", "?!"), fresh, false},
        {"empty phrase", script("Build", "make", ""), fresh, false},
        {"phrase taken, other punctuation", script("Build", "make", "Take a note!"), fresh, false},
        {"blank name", script("", "make"), fresh, false},
        {"white-space name", script(" \t\n", "make"), fresh, false},
        {"white-space script", script("Build", " \n "), fresh, false},
        {"name taken, other case", script("notes", "make"), fresh, false},
        {"name taken by a built-in", script("ESCAPE", "make"), fresh, false},
        {"name with an accent is another name", script("Nótes", "make"), fresh, true},
        {"names compare untrimmed", script("Notes ", "make"), fresh, true},
        {"itself under its own identifier", library.entries.at(notes), notes, true},
        {"shortcut with an empty script", Entry{"Select All", "", std::nullopt, chord}, fresh,
         true},
        {"shortcut with a taken name", Entry{"close tab", "", std::nullopt, chord}, fresh, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library.valid(c.entry, c.id), c.valid) << c.what;
    }
}

TEST_F(CommandLibraryRules, CanonicallyEquivalentNamesAreTheSameName) {
    library.entries[QUuid::createUuid()] = script(QString::fromUtf8("Caf\xC3\xA9"), "x");
    EXPECT_FALSE(
        library.valid(script(QString::fromUtf8("CAFE\xCC\x81"), "y"), QUuid::createUuid()));
}

TEST_F(CommandLibraryRules, RemoveDropsTheEntryAndEverySelectionOfIt) {
    const QUuid other = idOf("Enter");
    library.selected = {{1, notes}, {2, notes}, {3, other}};
    library.remove(notes);
    EXPECT_FALSE(library.entries.count(notes));
    EXPECT_EQ(library.selected, (std::map<int, QUuid>{{3, other}}));
    library.remove(QUuid::createUuid());
    EXPECT_EQ(library.selected.size(), 1u);
}

} // namespace
} // namespace kestrola
