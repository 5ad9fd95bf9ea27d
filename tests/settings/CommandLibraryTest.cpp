/*
 * Exercises loading a command library from a preferences store, topping it up with built-in
 * commands, saving it and querying it. Most load tests seed an in-memory store under one key,
 * clear its write log, call load, and compare the names, the logged writes, the kept copy and the
 * notes on dropped data. Damage to single records costs just those records and causes no write,
 * while an unreadable library or version record leads to a copy first and then a rewrite with the
 * built-ins. The later tests cover the JSON shape, text normalization, voice matching, validation
 * and removal.
 */
#include "settings/CommandLibrary.h"
#include "platform/fake/MemoryPreferencesStore.h"
#include "settings/LoadNotes.h"
#include "settings/PresetBatches.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

using Entry = CommandLibrary::Entry;

// The whole library is one value under this key. The write log is compared with it as well, so a
// load that wrote anything under a second key would fail.
const QString commandsKey = QStringLiteral("commands");

// Sorting makes the result independent of the order of identifiers in entries. The sort is
// case-sensitive, which puts "Tabs" before "new tab", so expected lists must follow the same
// order.
QStringList names(const CommandLibrary& library) {
    QStringList result;
    for (const auto& [id, entry] : library.entries) {
        result << entry.name;
    }
    result.sort();
    return result;
}

// Gives the names in batch order, so a caller that compares them with names() has to sort first.
// fromBatch is a zero-based index: 1 leaves out the first batch, and an index at or past the end
// gives an empty list.
QStringList presetNames(std::size_t fromBatch) {
    QStringList result;
    for (std::size_t b = fromBatch; b < presetBatches().size(); ++b) {
        for (const PresetCommand& preset : presetBatches()[b]) {
            result << preset.name;
        }
    }
    return result;
}

// Builds an entry without a chord. Leaving out the phrase gives no phrase at all, which is not the
// same as an empty one: valid accepts the first and refuses the second.
Entry script(const QString& name, const QString& text, std::optional<QString> phrase = {}) {
    return Entry{name, text, std::move(phrase), std::nullopt};
}

// The write log is cleared after seeding, so that writes() later speaks only of what load did.
MemoryPreferencesStore storeWithLibrary(const QByteArray& data) {
    MemoryPreferencesStore store;
    store.setObject(commandsKey, data);
    store.clearWrites();
    return store;
}

// Pins the order as well as the content, because presetNames(0) is compared unsorted. The number
// of batches has to equal currentPresetVersion, since a stored version of n means that the first n
// batches have been offered.
TEST(PresetBatches, HoldTheBuiltInShortcutsInFourBatches) {
    const auto& batches = presetBatches();
    // A mismatch ends the test here, before the fixed indexes up to batches[3] could reach past
    // the end.
    ASSERT_EQ(batches.size(), std::size_t(CommandLibrary::currentPresetVersion));
    EXPECT_EQ(presetNames(0), (QStringList{"New", "Close Tab", "Close", "New Tab", "Enter",
                                           "Escape", "Scroll Up", "Scroll Down"}));
    EXPECT_EQ(batches[0][2].chord, (Hotkey::Chord{12, 0x100000, QStringLiteral("⌘Q")}));
    EXPECT_EQ(batches[1][1].chord, (Hotkey::Chord{36, 0, QStringLiteral("Enter")}));
    EXPECT_EQ(batches[3][0].chord, (Hotkey::Chord{116, 0, QStringLiteral("Page Up")}));
}

// The recorded labels carry the ⌘ sign, while displayLabel answers with this desktop's names:
// batches[0][2] is recorded as ⌘Q and shown as Ctrl+Q. The list follows batch order, so moving a
// built-in fails here too.
TEST(PresetBatches, ShowTheirShortcutsInThisDesktopsKeyNames) {
    QStringList shown;
    for (const auto& batch : presetBatches()) {
        for (const PresetCommand& preset : batch) {
            shown.append(preset.chord.displayLabel());
        }
    }
    EXPECT_EQ(shown, (QStringList{"Ctrl+N", "Ctrl+W", "Ctrl+Q", "Ctrl+T", "Enter", "Escape",
                                  "Page Up", "Page Down"}));
}

// With nothing stored, load takes every batch and saves at once. Decoding the saved bytes must
// give the returned library again, so what is in memory and what is stored cannot drift apart.
TEST(CommandLibraryLoad, AnEmptyStoreGetsEveryBuiltInAndIsWritten) {
    MemoryPreferencesStore store;
    const CommandLibrary library = CommandLibrary::load(store);
    QStringList expected = presetNames(0);
    expected.sort();
    EXPECT_EQ(names(library), expected);
    for (const auto& [id, entry] : library.entries) {
        // A built-in starts with its own name as its voice phrase and works through its chord,
        // which is why its script is empty.
        EXPECT_EQ(entry.phrase, entry.name);
        EXPECT_TRUE(entry.script.isEmpty());
        EXPECT_TRUE(entry.chord.has_value());
    }
    // The older yes-or-no marker is set next to the numbered version, so both records agree after
    // a load that added built-ins.
    EXPECT_EQ(library.installedPresets, true);
    EXPECT_EQ(library.presetVersion, 4);
    EXPECT_TRUE(library.selected.empty());
    EXPECT_EQ(store.writes(), QStringList{commandsKey});
    EXPECT_EQ(CommandLibrary::decode(*store.data(commandsKey)), library);
}

// installedPresets without a presetVersion is read as version 1, so load adds from batch index 1
// onwards. New, Close Tab and Close form the first batch and are not added again, although entries
// is empty.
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

// A version of 4 or more leaves no batch to offer, so load has nothing to add and no reason to
// write. The last value does not fit a 32-bit integer and must still count as current.
TEST(CommandLibraryLoad, ACurrentLibraryIsReturnedUnchangedAndNotWritten) {
    for (const char* version : {"4", "9", "5000000000"}) {
        // The pieces are joined so that the version lands in the JSON as a bare number; in quotes
        // it would count as an unreadable record and bring a rewrite.
        const QByteArray data = QByteArray(R"({"presetVersion":)") + version +
                                R"(,"entries":["0F4E3D2C-1B0A-4998-8776-655443322110",)"
                                R"({"name":"Notes","script":"open notes"}],"selected":{"2":)"
                                R"("0F4E3D2C-1B0A-4998-8776-655443322110"}})";
        MemoryPreferencesStore store = storeWithLibrary(data);
        const CommandLibrary library = CommandLibrary::load(store);
        EXPECT_EQ(names(library), QStringList{"Notes"}) << version;
        EXPECT_EQ(library.selected.size(), 1u);
        // A missing older marker stays missing: load does not fill it in when it has no built-ins
        // to add.
        EXPECT_FALSE(library.installedPresets.has_value());
        EXPECT_TRUE(store.writes().isEmpty()) << version;
    }
}

// The value lies below the 32-bit range and counts as a version before the first batch, so all
// four batches are added and the version ends at 4.
TEST(CommandLibraryLoad, AVersionBelowTheIntegerRangeOffersEveryBatch) {
    MemoryPreferencesStore store =
        storeWithLibrary(R"({"presetVersion":-5000000000,"entries":[],"selected":{}})");
    const CommandLibrary library = CommandLibrary::load(store);
    QStringList expected = presetNames(0);
    expected.sort();
    EXPECT_EQ(names(library), expected);
    EXPECT_EQ(library.presetVersion, 4);
}

// Version 1 leaves New Tab, Enter, Escape, Scroll Up and Scroll Down on offer. New Tab falls away
// because the stored name "new tab" matches it without regard to case, and Escape because the
// phrase "Escape!" normalizes to the same word. The other three join the two stored entries.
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
    // The version rises to 4 even though two built-ins were skipped. The next load therefore does
    // not offer them again, even if their names have become free by then.
    EXPECT_EQ(library.presetVersion, 4);
}

// "New-Tab!" and "New Tab" both normalize to "new tab", so the phrase alone keeps the built-in
// out; the name "Tabs" clashes with nothing.
TEST(CommandLibraryLoad, APhraseWithOtherPunctuationTakesTheBuiltIn) {
    const QByteArray data =
        R"({"presetVersion":1,"entries":[)"
        R"("A0000000-0000-4000-8000-000000000002",{"name":"Tabs","script":"y","phrase":"New-Tab!"}],)"
        R"("selected":{}})";
    MemoryPreferencesStore store = storeWithLibrary(data);
    EXPECT_FALSE(names(CommandLibrary::load(store)).contains("New Tab"));
}

// Raw JSON pieces for the tables below. ID1 and ID2 include their quotes, and GOOD is one whole
// pair of the entries array, an identifier, a comma and its entry. They are joined to their
// neighbours as adjacent string literals, which needs macros and would not work with constants.
#define ID1 "\"A0000000-0000-4000-8000-000000000001\""
#define ID2 "\"A0000000-0000-4000-8000-000000000002\""
#define GOOD ID1 R"(,{"name":"a","script":"b"})"

// A library in which only single records or the selections are damaged. Each data holds GOOD and
// presetVersion 4, so "a" is the one name to expect and no built-in is due, which would otherwise
// cause a write.
struct DamagedLibrary {
    const char* what;
    QByteArray data; // a complete library with one thing wrong
    // How many gesture choices survive the load.
    std::size_t selections;
    // The full text expected for the user, empty where nothing counts as dropped.
    const char* notes;
};

class CommandLibraryDamaged : public ::testing::TestWithParam<DamagedLibrary> {};

// A bad record is left out and counted in notes, and the rest is returned. The store must stay
// untouched, which is checked both through the write log and by comparing the stored bytes with
// the input.
TEST_P(CommandLibraryDamaged, KeepsEverythingElseAndWritesNothing) {
    const DamagedLibrary& c = GetParam();
    MemoryPreferencesStore store = storeWithLibrary(c.data);
    LoadNotes notes;
    const CommandLibrary library = CommandLibrary::load(store, &notes);
    EXPECT_EQ(names(library), QStringList{"a"}) << c.what;
    EXPECT_EQ(library.selected.size(), c.selections) << c.what;
    EXPECT_EQ(notes.droppedText("settings.json").toStdString(), c.notes) << c.what;
    // Nothing is replaced yet: the copy is the business of whoever saves next.
    EXPECT_TRUE(store.writes().isEmpty());
    EXPECT_EQ(store.data(commandsKey), c.data);
}

// Identifiers and entries take turns in the array, so a fault in either half, or a missing last
// half, costs one pair and counts as one command. An identifier in braces is refused although
// QUuid itself can read that form. The texts pin the wording too: "One command ... was" against "2
// commands ... were", with commands and selections sharing one sentence when both are hit. A
// library without any selections counts as complete and gives no note.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLibraryDamaged,
    ::testing::Values(
        DamagedLibrary{"entry without a script",
                       R"({"presetVersion":4,"entries":[)" GOOD "," ID2
                       R"(,{"name":"x"}],"selected":{"1":)" ID1 "}}",
                       1, "One command in settings.json could not be read and was dropped"},
        DamagedLibrary{"identifiers that are no UUID",
                       R"({"presetVersion":4,"entries":[)" GOOD
                       R"(,"A000",{"name":"x","script":"y"},)"
                       R"("{A0000000-0000-4000-8000-000000000003}",{"name":"z","script":"y"}],)"
                       R"("selected":{}})",
                       0, "2 commands in settings.json could not be read and were dropped"},
        DamagedLibrary{"phrase as a number",
                       R"({"presetVersion":4,"entries":[)" GOOD "," ID2
                       R"(,{"name":"x","script":"b","phrase":1}],"selected":{}})",
                       0, "One command in settings.json could not be read and was dropped"},
        DamagedLibrary{"chord without a label",
                       R"({"presetVersion":4,"entries":[)" GOOD "," ID2
                       R"(,{"name":"x","script":"","chord":{"key":1,"flags":0}}],"selected":{}})",
                       0, "One command in settings.json could not be read and was dropped"},
        DamagedLibrary{"an identifier without its entry",
                       R"({"presetVersion":4,"entries":[)" GOOD "," ID2 R"(],"selected":{}})", 0,
                       "One command in settings.json could not be read and was dropped"},
        DamagedLibrary{"selections that are no UUID or under no number",
                       R"({"presetVersion":4,"entries":[)" GOOD R"(],"selected":{"1":)" ID1
                       R"(,"2":"x","one":)" ID1 "}}",
                       1,
                       "2 gestures' command choices in settings.json could not be read and were "
                       "dropped"},
        DamagedLibrary{"selections as an array",
                       R"({"presetVersion":4,"entries":[)" GOOD R"(],"selected":[]})", 0,
                       "The gestures' command choices in settings.json could not be read and "
                       "were dropped"},
        DamagedLibrary{"a bad entry and a bad selection",
                       R"({"presetVersion":4,"entries":[)" GOOD "," ID2
                       R"(,7],"selected":{"1":)" ID1 R"(,"2":5}})",
                       1,
                       "One command and one gesture's command choice in settings.json could "
                       "not be read and were dropped"},
        DamagedLibrary{"no selections at all", R"({"presetVersion":4,"entries":[)" GOOD "]}", 0,
                       ""}));

// Stored values that make load write at once: either no list of entries can be read from them, or
// the record of the batches already offered cannot. All batches are then offered again.
struct UnreadableLibrary {
    const char* what;
    // Not limited to bytes, as the type matters too: the case "a text" holds JSON that would be
    // readable as bytes but is refused as a string.
    PreferenceValue stored;
    QStringList kept; // besides every built-in
    const char* notes;
};

class CommandLibraryUnreadable : public ::testing::TestWithParam<UnreadableLibrary> {};

// Writing the built-ins replaces a value that was not fully read, so load copies the store first.
// Afterwards the copy holds the old value and the store holds the new library, exactly as it was
// returned.
TEST_P(CommandLibraryUnreadable, KeepsACopyBeforeTheBuiltInsAreWritten) {
    const UnreadableLibrary& c = GetParam();
    MemoryPreferencesStore store;
    store.setObject(commandsKey, c.stored);
    store.clearWrites();
    LoadNotes notes;
    const CommandLibrary library = CommandLibrary::load(store, &notes);
    QStringList expected = presetNames(0) + c.kept;
    expected.sort();
    EXPECT_EQ(names(library), expected);
    EXPECT_EQ(notes.droppedText("settings.json").toStdString(), c.notes);
    // Both the copy and the write succeed here; the later tests fill this field by making one of
    // them fail.
    EXPECT_FALSE(notes.unsaved);
    // Ends the test if there is no copy, because the next check dereferences it.
    ASSERT_TRUE(store.copy()) << "no copy was kept";
    EXPECT_EQ(store.copy()->at(commandsKey), c.stored) << "the copy was taken after the write";
    EXPECT_EQ(store.writes(), QStringList{commandsKey});
    EXPECT_EQ(CommandLibrary::decode(*store.data(commandsKey)), library);
}

// In the first five cases only the built-ins come out, and one sentence without a number covers
// all commands. The last two keep "a", since the entries are intact and just the markers are bad.
// Each bad marker counts as one record, so 4.5 as the version together with a number for
// installedPresets gives "2 records"; the fraction is not rounded to a version.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLibraryUnreadable,
    ::testing::Values(
        UnreadableLibrary{"malformed JSON",
                          QByteArray(R"({"entries":[)"),
                          {},
                          "The commands in settings.json could not be read and were dropped"},
        UnreadableLibrary{"not an object",
                          QByteArray("[]"),
                          {},
                          "The commands in settings.json could not be read and were dropped"},
        UnreadableLibrary{"missing entries",
                          QByteArray(R"({"selected":{}})"),
                          {},
                          "The commands in settings.json could not be read and were dropped"},
        UnreadableLibrary{"entries as an object",
                          QByteArray(R"({"entries":{},"selected":{}})"),
                          {},
                          "The commands in settings.json could not be read and were dropped"},
        UnreadableLibrary{"a text",
                          QStringLiteral(R"({"entries":[],"selected":{}})"),
                          {},
                          "The commands in settings.json could not be read and were dropped"},
        UnreadableLibrary{
            "presetVersion as a text",
            QByteArray(R"({"presetVersion":"4","entries":[)" GOOD R"(],"selected":{}})"),
            {"a"},
            "One record of the built-in commands offered in settings.json could "
            "not be read and was dropped"},
        UnreadableLibrary{"presetVersion with a fraction and installedPresets as a number",
                          QByteArray(R"({"presetVersion":4.5,"installedPresets":1,"entries":[)" GOOD
                                     R"(],"selected":{}})"),
                          {"a"},
                          "2 records of the built-in commands offered in settings.json could not "
                          "be read and were dropped"}));

// The same notes object can be handed from one table's load to the next, and a drop noted earlier
// counts here as well. The commands key is absent, so this load loses nothing itself, yet it takes
// a copy before its write because the hotkeys lost something.
TEST(CommandLibraryLoad, WhatAnEarlierTableLeftOutIsCopiedBeforeTheBuiltInsAreWritten) {
    MemoryPreferencesStore store;
    store.setObject(QStringLiteral("hotkeys"), QByteArray(R"({"1":{"shortcut":5}})"));
    store.clearWrites();
    LoadNotes notes;
    // Notes the loss a hotkey load would report: the wording for one, the wording for several, and
    // the number.
    LoadNotes::drop(&notes, "gesture's hotkey", "gestures' hotkeys", 1);
    CommandLibrary::load(store, &notes);
    ASSERT_TRUE(store.copy());
    // The copy dates from before the write, so it cannot contain the library that load has just
    // added.
    EXPECT_FALSE(store.copy()->count(commandsKey));
    EXPECT_EQ(store.writes(), QStringList{commandsKey});

    // A load that left nothing out keeps no copy.
    MemoryPreferencesStore clean;
    // This load writes the built-ins too, which shows that dropped data calls for the copy and not
    // writing as such. A null pointer for the notes is accepted.
    CommandLibrary::load(clean, nullptr);
    EXPECT_FALSE(clean.copy());
}

// When the copy fails, load still returns a library with every built-in but holds back the write,
// so the bytes it could not read stay in place. The store's own error text is passed on in
// unsaved.
TEST(CommandLibraryLoad, WithoutACopyTheBuiltInsAreNotWritten) {
    MemoryPreferencesStore store = storeWithLibrary(R"({"entries":[)");
    store.failCopies(QStringLiteral("Could not keep a copy of settings.json: disk full"));
    LoadNotes notes;
    const CommandLibrary library = CommandLibrary::load(store, &notes);
    EXPECT_EQ(names(library).size(), presetNames(0).size());
    EXPECT_TRUE(store.writes().isEmpty());
    EXPECT_EQ(store.data(commandsKey), QByteArray(R"({"entries":[)"));
    EXPECT_EQ(notes.unsaved, QStringLiteral("Could not keep a copy of settings.json: disk full"));
}

// A failed write loses nothing that was stored, so the reason goes to unsaved and dropped stays
// empty.
TEST(CommandLibraryLoad, AFailedSaveIsNoted) {
    MemoryPreferencesStore store;
    store.failWrites(QStringLiteral("Could not save settings"));
    LoadNotes notes;
    CommandLibrary::load(store, &notes);
    EXPECT_EQ(notes.unsaved, QStringLiteral("Could not save settings"));
    EXPECT_TRUE(notes.dropped.empty());
}
#undef GOOD
#undef ID2
#undef ID1

// Fixes the shape on disk: one flat array of identifier, entry, identifier, entry, and selections
// keyed by the gesture number as text. QUuid's default text is in lower case with braces, so
// encode has to convert it to the bare upper-case form seen here.
TEST(CommandLibrary, StoredFormAlternatesUpperCaseIdentifiersAndEntries) {
    CommandLibrary library;
    const QUuid a = QUuid::fromString(QStringLiteral("a0000000-0000-4000-8000-0000000000ff"));
    library.entries[a] = Entry{"Copy", "", "copy it", Hotkey::Chord{8, 0x100000, "⌘C"}};
    library.selected[3] = a;
    const QJsonObject object = QJsonDocument::fromJson(library.encode()).object();
    // Neither marker was set on this library, and an unset marker is left out of the JSON
    // altogether.
    EXPECT_EQ(object.keys(), (QStringList{"entries", "selected"}));
    const QJsonArray pairs = object.value("entries").toArray();
    // Ends the test on an incomplete pair, before both halves are read by index.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].toString(), QStringLiteral("A0000000-0000-4000-8000-0000000000FF"));
    // script is written even when empty, because decoding drops an entry that has no script
    // member.
    EXPECT_EQ(pairs[1].toObject().keys(), (QStringList{"chord", "name", "phrase", "script"}));
    EXPECT_EQ(object.value("selected").toObject().value("3").toString(), pairs[0].toString());
    EXPECT_EQ(CommandLibrary::decode(library.encode()), library);
}

struct NormalizedCase {
    QString text;
    QString expected;
};

class Normalized : public ::testing::TestWithParam<NormalizedCase> {};

// This is the form in which phrases are compared. White space and punctuation separate words, each
// run of them becomes one space, none remains at the ends, and a text without letters or numbers
// gives an empty result.
TEST_P(Normalized, LowerCasesAndKeepsOnlyWordsOfLettersAndNumbers) {
    EXPECT_EQ(CommandLibrary::normalized(GetParam().text), GetParam().expected)
        << GetParam().text.toStdString();
}

// Some rows mark the limits of the rule. The letter ß is not expanded to "ss", the last letter of
// ΟΔΟΣ becomes a plain σ and not the word-final form, and № is no letter, so only its 5 stays. A
// letter outside the basic plane takes two QChars, so testing one QChar at a time would lose it.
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

// Starts each test with all built-ins plus one script entry, so that clashes can be tried against
// both kinds. The store is local to SetUp, and the tests change the library only in memory.
class CommandLibraryRules : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryPreferencesStore store;
        library = CommandLibrary::load(store);
        notes = QUuid::createUuid();
        library.entries[notes] = script("Notes", "open -a notes", "take a note");
    }
    // Finds a built-in by its exact name, as the tests do not spell out identifiers. An unknown
    // name gives a null identifier.
    QUuid idOf(const QString& name) const {
        for (const auto& [id, entry] : library.entries) {
            if (entry.name == name) {
                return id;
            }
        }
        return {};
    }
    CommandLibrary library;
    // The identifier of the added "Notes" entry, not a LoadNotes object as in the load tests.
    QUuid notes;
};

// Spoken text and phrases are compared in normalized form, so "Take-a NOTE." finds "take a note".
// The whole phrase has to match: "scroll" finds neither Scroll Up nor Scroll Down. Text that
// normalizes to nothing finds no command.
TEST_F(CommandLibraryRules, VoiceIDMatchesPhrasesWordForWord) {
    EXPECT_EQ(library.voiceID("scroll, UP"), idOf("Scroll Up"));
    EXPECT_EQ(library.voiceID("Take-a NOTE."), notes);
    EXPECT_FALSE(library.voiceID(""));
    EXPECT_FALSE(library.voiceID("?!"));
    EXPECT_FALSE(library.voiceID("scroll"));
}

// valid judges an entry together with the identifier it would be stored under: fresh is the case
// of adding a command, notes that of editing one.
TEST_F(CommandLibraryRules, ValidRefusesTakenBlankAndWordlessEntries) {
    const QUuid fresh = QUuid::createUuid();
    const Hotkey::Chord chord{0, 0x100000, "⌘A"};
    struct Case {
        const char* what;
        Entry entry;
        QUuid id;
        bool valid;
    };
    // Names are compared without regard to case but with their spaces and accents, so "notes"
    // clashes with "Notes" while "Notes " and "Nótes" do not. Phrases are compared normalized and
    // must contain a word. A blank script is refused in an entry without a chord, while an empty
    // one passes beside a chord. An entry does not clash with itself.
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

// The stored name holds é as one character, the new one a capital E followed by a combining
// accent. A comparison that only folded case would take them for two names.
TEST_F(CommandLibraryRules, CanonicallyEquivalentNamesAreTheSameName) {
    library.entries[QUuid::createUuid()] = script(QString::fromUtf8("Caf\xC3\xA9"), "x");
    EXPECT_FALSE(
        library.valid(script(QString::fromUtf8("CAFE\xCC\x81"), "y"), QUuid::createUuid()));
}

// Choices that point at the removed entry go with it, so no gesture is left with an identifier
// that has no entry. Gesture 3 points elsewhere and keeps its choice.
TEST_F(CommandLibraryRules, RemoveDropsTheEntryAndEverySelectionOfIt) {
    const QUuid other = idOf("Enter");
    library.selected = {{1, notes}, {2, notes}, {3, other}};
    library.remove(notes);
    EXPECT_FALSE(library.entries.count(notes));
    EXPECT_EQ(library.selected, (std::map<int, QUuid>{{3, other}}));
    // An identifier that is not in the library leaves the selections as they were.
    library.remove(QUuid::createUuid());
    EXPECT_EQ(library.selected.size(), 1u);
}

} // namespace
} // namespace kestrola
