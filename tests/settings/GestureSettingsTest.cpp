/*
 * Exercises reading and writing the gesture settings: which action a gesture has, which
 * application it opens and which key binding it sends. Table-driven cases seed an in-memory store,
 * clear its write log and compare what load returns, written out as one line of text or as a
 * count. Older keys fill in what the newer ones lack, and a single unreadable record is left out
 * and noted while its neighbours stay. The actions depend on the applications, because a gesture's
 * default can be "app" only if a readable application is assigned to it. Where the write log is
 * checked it must be empty: filled-in values are returned, not stored.
 */
#include "platform/fake/MemoryPreferencesStore.h"
#include "settings/Assignment.h"
#include "settings/KeyBinding.h"
#include "settings/LoadNotes.h"
#include "settings/SnapAction.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

// Readable applications for gestures 2 and 3 and none for 1. The action cases use this to tell
// defaults that follow an assignment from those that do not.
const QByteArray appsFor2And3 =
    R"({"2":{"url":"file:///usr/share/applications/a.desktop","bundleID":"a.desktop","maximize":false},)"
    R"("3":{"url":"file:///usr/share/applications/b.desktop","bundleID":"b.desktop","maximize":true}})";
// The same chord twice, as stored JSON and as the value it decodes to. JSON has no hexadecimal
// numbers, so 0x100000 appears as 1048576.
const QByteArray chordData = R"({"key":45,"flags":1048576,"label":"⌘N"})";
const Hotkey::Chord chordN{45, 0x100000, QStringLiteral("⌘N")};

using Entries = std::vector<std::pair<QString, PreferenceValue>>;

// Clearing the log after seeding leaves writes() empty unless load itself writes.
MemoryPreferencesStore storeWith(const Entries& entries) {
    MemoryPreferencesStore store;
    for (const auto& [key, value] : entries) {
        store.setObject(key, value);
    }
    store.clearWrites();
    return store;
}

// Gives "gesture:action" pairs in ascending gesture order. Comparing the whole line also catches a
// gesture that is missing or should not be there.
QString describe(const std::map<int, SnapAction>& actions) {
    QStringList parts;
    for (const auto& [n, a] : actions) {
        parts << QStringLiteral("%1:%2").arg(n).arg(a.rawValue());
    }
    return parts.join(QLatin1Char(' '));
}

struct ActionCase {
    const char* what;
    Entries stored;
    const char* expected;
};

class SnapActionLoad : public ::testing::TestWithParam<ActionCase> {};

// The defaults are worked out anew at each load from the older switch and the assignments; the
// empty write log shows that they are not saved on the way.
TEST_P(SnapActionLoad, GivesTheStoredOrDefaultActionOfEachGesture) {
    const ActionCase& c = GetParam();
    MemoryPreferencesStore store = storeWith(c.stored);
    EXPECT_EQ(describe(SnapAction::load(store)).toStdString(), c.expected) << c.what;
    EXPECT_TRUE(store.writes().isEmpty());
}

// The older on-off switch. It reads as on unless it holds the boolean false: the text "false", the
// number 0.0 and a missing value all leave it on.
const QString legacy = QStringLiteral("geminiDoubleSnap");
const QString apps = QStringLiteral("snapApps");

// A text under the gesture's own key wins, even "app" without an application. Otherwise gesture 2
// gets hotkey while the older switch is on; with it off, it gets app if one is assigned and
// disabled if not. Gesture 3 follows its assignment alone. The old value "gemini" is read as
// hotkey. "Voice" is a text but no known value, so it gives disabled and not the default hotkey,
// whereas a value that is no text counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapActionLoad,
    ::testing::Values(
        ActionCase{"empty store", {}, "1:disabled 2:hotkey 3:disabled"},
        ActionCase{"legacy off, assignments for 2 and 3",
                   {{legacy, false}, {apps, appsFor2And3}},
                   "1:disabled 2:app 3:app"},
        ActionCase{
            "legacy off, no assignments", {{legacy, false}}, "1:disabled 2:disabled 3:disabled"},
        ActionCase{"legacy on, assignments",
                   {{legacy, true}, {apps, appsFor2And3}},
                   "1:disabled 2:hotkey 3:app"},
        ActionCase{"legacy holding the text 'false' counts as true",
                   {{legacy, QStringLiteral("false")}, {apps, appsFor2And3}},
                   "1:disabled 2:hotkey 3:app"},
        ActionCase{"legacy holding a number counts as true",
                   {{legacy, 0.0}},
                   "1:disabled 2:hotkey 3:disabled"},
        ActionCase{"old raw value",
                   {{legacy, false}, {SnapAction::key(2), QStringLiteral("gemini")}},
                   "1:disabled 2:hotkey 3:disabled"},
        ActionCase{"raw values are case-sensitive",
                   {{SnapAction::key(2), QStringLiteral("Voice")}},
                   "1:disabled 2:disabled 3:disabled"},
        ActionCase{"voice",
                   {{SnapAction::key(2), QStringLiteral("voice")}},
                   "1:disabled 2:voice 3:disabled"},
        ActionCase{"app without an assignment",
                   {{SnapAction::key(1), QStringLiteral("app")}},
                   "1:app 2:hotkey 3:disabled"},
        ActionCase{"a stored action that is not a text keeps the default",
                   {{SnapAction::key(3), true}, {apps, appsFor2And3}},
                   "1:disabled 2:hotkey 3:app"},
        ActionCase{
            "a bad assignment is left out, so 3 has no app but 2 keeps its own",
            {{legacy, false},
             {apps,
              QByteArray(R"({"3":{"url":"file:///b.desktop","bundleID":"b.desktop"},)"
                         R"("2":{"url":"file:///a.desktop","bundleID":"a","maximize":true}})")}},
            "1:disabled 2:app 3:disabled"},
        ActionCase{"keys of other gestures are not read",
                   {{SnapAction::key(4), QStringLiteral("app")}},
                   "1:disabled 2:hotkey 3:disabled"}));

// The key is spelled out here and not taken from SnapAction::key, because a changed key would
// leave actions already stored unread.
TEST(SnapAction, SavesItsRawValueUnderTheGestureKey) {
    MemoryPreferencesStore store;
    SnapAction(SnapAction::command).save(2, store);
    EXPECT_EQ(store.string(QStringLiteral("snapAction.2")), QStringLiteral("command"));
    EXPECT_EQ(SnapAction::load(store).at(2), SnapAction::command);
}

// Each action must come back from its own raw value. The lookup is exact, so "Hotkey" with a
// capital finds nothing.
TEST(SnapAction, RawValuesRoundTripAndUnknownTextsGiveNothing) {
    for (SnapAction a : SnapAction::allCases()) {
        EXPECT_EQ(SnapAction::fromRawValue(a.rawValue()), a);
    }
    EXPECT_FALSE(SnapAction::fromRawValue(QStringLiteral("Hotkey")));
    EXPECT_FALSE(SnapAction::fromRawValue(QString()));
}

struct DecodeCase {
    const char* what;
    QByteArray data;
    // How many entries survive; the text in notes is empty when none was dropped.
    std::size_t kept;
    const char* notes;
};

class AssignmentDecode : public ::testing::TestWithParam<DecodeCase> {};

// A bad entry costs only itself. If the value is no JSON object at all, nothing is kept and the
// note speaks of the applications as a whole. Either way the stored value stays as it is.
TEST_P(AssignmentDecode, KeepsEveryEntryThatDecodesAndNotesTheRest) {
    const DecodeCase& c = GetParam();
    MemoryPreferencesStore store = storeWith({{apps, c.data}});
    LoadNotes notes;
    const std::map<int, Assignment> table = Assignment::load(store, &notes);
    EXPECT_EQ(table.size(), c.kept) << c.what;
    EXPECT_EQ(notes.droppedText("settings.json").toStdString(), c.notes) << c.what;
    EXPECT_TRUE(store.writes().isEmpty());
}

// Used where one entry is lost from a table that could otherwise be read. The other text is for a
// value that is no table, where there are no entries to count and so no number.
const char* const oneDropped =
    "One gesture's application in settings.json could not be read and was dropped";
const char* const allDropped =
    "The gestures' applications in settings.json could not be read and were dropped";

// Builds one entry from raw JSON text, so a case can pass 7, null or a quoted "yes" where another
// type belongs. Text arguments must bring their own quotes.
#define APP(url, id, max) R"({"url":)" url R"(,"bundleID":)" id R"(,"maximize":)" max "}"
// A sound entry for gesture 9 that has to survive beside the damaged one. It ends without a comma,
// so the text that follows must begin with one.
#define GOOD R"("9":)" APP(R"("file:///g.desktop")", R"("g")", "false")
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignmentDecode,
    ::testing::Values(
        DecodeCase{"good", R"({"1":)" APP(R"("file:///a.desktop")", R"("a")", "true") "}", 1, ""},
        DecodeCase{"unknown members are ignored",
                   R"({"1":{"url":"file:///a","bundleID":"a","maximize":false,"extra":[1]}})", 1,
                   ""},
        DecodeCase{"a signed member name is a number",
                   R"({"+1":)" APP(R"("file:///a")", R"("a")", "true") "}", 1, ""},
        DecodeCase{"malformed JSON", R"({"1":{"url":)", 0, allDropped},
        DecodeCase{"not an object", R"([])", 0, allDropped},
        DecodeCase{"member name that is no integer",
                   R"({"1":)" APP(R"("file:///a")", R"("a")",
                                  "true") R"(,"one":)" APP(R"("file:///b")", R"("b")", "true") "}",
                   1, oneDropped},
        DecodeCase{"name with a space",
                   "{" GOOD R"(," 1":)" APP(R"("file:///a")", R"("a")", "true") "}", 1, oneDropped},
        DecodeCase{"missing maximize", "{" GOOD R"(,"1":{"url":"file:///a","bundleID":"a"}})", 1,
                   oneDropped},
        DecodeCase{"missing url", "{" GOOD R"(,"1":{"bundleID":"a","maximize":true}})", 1,
                   oneDropped},
        DecodeCase{"maximize as a text",
                   "{" GOOD R"(,"1":)" APP(R"("file:///a")", R"("a")", R"("yes")") "}", 1,
                   oneDropped},
        DecodeCase{"maximize as a number",
                   "{" GOOD R"(,"1":)" APP(R"("file:///a")", R"("a")", "1") "}", 1, oneDropped},
        DecodeCase{"bundleID as a number",
                   "{" GOOD R"(,"1":)" APP(R"("file:///a")", "7", "true") "}", 1, oneDropped},
        DecodeCase{"url as null", "{" GOOD R"(,"1":)" APP("null", R"("a")", "true") "}", 1,
                   oneDropped},
        DecodeCase{"empty url", "{" GOOD R"(,"1":)" APP(R"("")", R"("a")", "true") "}", 1,
                   oneDropped},
        DecodeCase{"url text that is no URL, and an entry that is no object",
                   "{" GOOD R"(,"1":)" APP(R"("file:///a b")", R"("a")", "true") R"(,"2":true})", 1,
                   "2 gestures' applications in settings.json could not be read and were "
                   "dropped"}));
#undef GOOD
#undef APP

// Gesture 2 has a file name with a space and a display name of its own. Gesture 7 has no name and
// lies outside the gestures 1 to 3 that the actions cover, yet it must be kept as well.
TEST(Assignment, StoredTableRoundTripsWithNamesAndOtherGestures) {
    const std::map<int, Assignment> table = {
        {2,
         {QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/org.x.Files 2.desktop")),
          QStringLiteral("org.x.Files 2.desktop"), true, QStringLiteral("Files")}},
        {7,
         {QUrl(QStringLiteral("file:///opt/tool.desktop")), QStringLiteral("tool.desktop"), false,
          QString()}},
    };
    MemoryPreferencesStore store;
    Assignment::save(table, store);
    const std::map<int, Assignment> loaded = Assignment::load(store);
    EXPECT_EQ(loaded, table);
    EXPECT_EQ(loaded.at(2).displayName(), QStringLiteral("Files"));
    // With no name stored, the display name is derived from the URL.
    EXPECT_EQ(loaded.at(7).displayName(), QStringLiteral("tool"));

    const QJsonObject stored = QJsonDocument::fromJson(*store.data(apps)).object();
    const QJsonObject seven = stored.value(QStringLiteral("7")).toObject();
    // An entry without a name is written with just the three members that decoding requires; no
    // empty name is added.
    EXPECT_EQ(seven.keys(), (QStringList{"bundleID", "maximize", "url"}));
    EXPECT_EQ(seven.value(QStringLiteral("url")).toString(),
              QStringLiteral("file:///opt/tool.desktop"));
    // Decoding refuses a number or a text here, so the flag has to be stored as a JSON boolean.
    EXPECT_TRUE(seven.value(QStringLiteral("maximize")).isBool());
}

// Only the last extension is cut off, so "org.x.Files.desktop" gives "org.x.Files". A slash at the
// end is ignored and %20 becomes a space. A name given with the assignment goes before all of
// this, as the final check shows.
TEST(Assignment, DisplayNameIsTheLastPathComponentWithoutItsExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///Applications/Calculator.app", "Calculator"},
        {"file:///Applications/Calculator.app/", "Calculator"},
        {"file:///usr/share/applications/org.x.Files.desktop", "org.x.Files"},
        {"file:///opt/My%20Tool.desktop", "My Tool"},
    };
    for (const auto& [url, name] : cases) {
        const Assignment app{QUrl(url), {}, false, {}};
        EXPECT_EQ(app.displayName(), name) << url;
    }
    EXPECT_EQ((Assignment{QUrl(cases[2].first), {}, false, QStringLiteral("Files")}.displayName()),
              "Files");
}

// The text has the same characters that are readable as bytes elsewhere. The type of the stored
// value decides, not whether its content would parse.
TEST(Assignment, DataUnderAnotherTypeIsUnreadable) {
    MemoryPreferencesStore store = storeWith({{apps, QString::fromUtf8(appsFor2And3)}});
    LoadNotes notes;
    EXPECT_TRUE(Assignment::load(store, &notes).empty());
    EXPECT_EQ(notes.droppedText("settings.json").toStdString(), allDropped);
}

// Writes the shortcut and, if there is a chord, a plus sign and its label, as in "1:⌥ Space+⌘N".
// The chord's key and flags do not show, so they are compared in the chord tests further down.
QString describe(const std::map<int, KeyBinding>& table) {
    QStringList parts;
    for (const auto& [n, b] : table) {
        // Both texts go into one arg call, which replaces %2 and %3 in a single pass, so a percent
        // sign in a label could not be taken for a place marker.
        parts << QStringLiteral("%1:%2%3").arg(n).arg(b.shortcut.rawValue(),
                                                      b.custom ? "+" + b.custom->label : "");
    }
    return parts.join(QLatin1Char(' '));
}

struct BindingCase {
    const char* what;
    Entries stored;
    const char* expected;
};

class KeyBindingLoad : public ::testing::TestWithParam<BindingCase> {};

// Gestures 1 to 3 get a binding even if the table lacks them or holds one that cannot be read. The
// filling exists only in the returned table and leaves the store as it was.
TEST_P(KeyBindingLoad, FillsGesturesWithoutABindingFromTheLegacyKeys) {
    const BindingCase& c = GetParam();
    MemoryPreferencesStore store = storeWith(c.stored);
    EXPECT_EQ(describe(KeyBinding::load(store)).toStdString(), c.expected) << c.what;
    EXPECT_TRUE(store.writes().isEmpty());
}

// The table with one binding per gesture. The two older keys below hold a single shortcut and a
// single chord, which serve every gesture that has to be filled.
const QString hotkeys = QStringLiteral("hotkeys");
const QString legacyShortcut = QStringLiteral("geminiShortcut");
const QString legacyChord = QStringLiteral("geminiChord");

// The last resort is the double tap on the right ⌘. The older shortcut and chord are read
// separately: with the unknown "Hyper" the shortcut falls back, but the chord ⌘N is still used. In
// the table a bad chord costs the whole binding, as with key 70000, which is above 65535, while a
// null chord counts as none and leaves "Custom" in place. Filling stops at gesture 3, but a stored
// gesture 7 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyBindingLoad,
    ::testing::Values(
        BindingCase{"empty store",
                    {},
                    "1:Double-tap ⌘ (Right) 2:Double-tap ⌘ (Right) 3:Double-tap ⌘ (Right)"},
        BindingCase{"only gesture 1 stored",
                    {{hotkeys, QByteArray(R"({"1":{"shortcut":"None"}})")}},
                    "1:None 2:Double-tap ⌘ (Right) 3:Double-tap ⌘ (Right)"},
        BindingCase{
            "a shortcut that is no raw value is filled like a missing one, the others kept",
            {{legacyShortcut, QStringLiteral("⌥ Space")},
             {hotkeys, QByteArray(R"({"1":{"shortcut":"None"},"2":{"shortcut":"Space"}})")}},
            "1:None 2:⌥ Space 3:⌥ Space"},
        BindingCase{
            "a bad chord costs only its own gesture",
            {{hotkeys,
              QByteArray(
                  R"({"1":{"shortcut":"Custom","custom":{"key":70000,"flags":0,"label":"x"}},)"
                  R"("3":{"shortcut":"None"}})")}},
            "1:Double-tap ⌘ (Right) 2:Double-tap ⌘ (Right) 3:None"},
        BindingCase{"a null chord counts as none",
                    {{hotkeys, QByteArray(R"({"1":{"shortcut":"Custom","custom":null}})")}},
                    "1:Custom 2:Double-tap ⌘ (Right) 3:Double-tap ⌘ (Right)"},
        BindingCase{"legacy shortcut",
                    {{legacyShortcut, QStringLiteral("⌥ Space")}},
                    "1:⌥ Space 2:⌥ Space 3:⌥ Space"},
        BindingCase{"legacy shortcut and chord",
                    {{legacyShortcut, QStringLiteral("⌥ Space")}, {legacyChord, chordData}},
                    "1:⌥ Space+⌘N 2:⌥ Space+⌘N 3:⌥ Space+⌘N"},
        BindingCase{
            "unknown legacy shortcut",
            {{legacyShortcut, QStringLiteral("Hyper")}, {legacyChord, chordData}},
            "1:Double-tap ⌘ (Right)+⌘N 2:Double-tap ⌘ (Right)+⌘N 3:Double-tap ⌘ (Right)+⌘N"},
        BindingCase{"legacy chord that is not data",
                    {{legacyChord, QString::fromUtf8(chordData)}},
                    "1:Double-tap ⌘ (Right) 2:Double-tap ⌘ (Right) 3:Double-tap ⌘ (Right)"},
        BindingCase{"legacy chord without a label",
                    {{legacyChord, QByteArray(R"({"key":45,"flags":1048576})")}},
                    "1:Double-tap ⌘ (Right) 2:Double-tap ⌘ (Right) 3:Double-tap ⌘ (Right)"},
        BindingCase{
            "stored entries win over the legacy ones, other gestures are kept",
            {{legacyShortcut, QStringLiteral("⌥ Space")},
             {hotkeys, QByteArray(R"({"2":{"shortcut":"Double-tap ⌥"},"7":{"shortcut":"None"}})")}},
            "1:⌥ Space 2:Double-tap ⌥ 3:⌥ Space 7:None"}));

// Since load fills gaps, the returned table looks the same whether a binding was missing or
// unreadable; the notes tell the two apart. Each lost member counts once: an empty object for
// gesture 2 and the name "x", which is no number, make "2 gestures' hotkeys". A null chord loses
// nothing and gives no note.
TEST(KeyBinding, NotesWhatItLeftOut) {
    const std::pair<PreferenceValue, const char*> cases[] = {
        {QByteArray(R"({"1":{"shortcut":"None"},"2":{"shortcut":"Space"}})"),
         "One gesture's hotkey in settings.json could not be read and was dropped"},
        {QByteArray(R"({"1":{"shortcut":"None"},"2":{},"x":{"shortcut":"None"}})"),
         "2 gestures' hotkeys in settings.json could not be read and were dropped"},
        {QByteArray("{"),
         "The gestures' hotkeys in settings.json could not be read and were dropped"},
        {true, "The gestures' hotkeys in settings.json could not be read and were dropped"},
        {QByteArray(R"({"1":{"shortcut":"None","custom":null}})"), ""},
    };
    for (const auto& [stored, expected] : cases) {
        MemoryPreferencesStore store = storeWith({{hotkeys, stored}});
        LoadNotes notes;
        KeyBinding::load(store, &notes);
        EXPECT_EQ(notes.droppedText("settings.json").toStdString(), expected);
    }
}

struct ChordCase {
    const char* what;
    QByteArray json;
    std::optional<Hotkey::Chord> expected;
};

class ChordDecode : public ::testing::TestWithParam<ChordCase> {};

// Goes through the older chord key, where a refused chord simply leaves custom empty. In the table
// it would take its binding along. Gesture 1 can be read directly because load fills it from the
// older keys.
TEST_P(ChordDecode, NeedsAllThreeMembersInRange) {
    const ChordCase& c = GetParam();
    MemoryPreferencesStore store = storeWith({{legacyChord, c.json}});
    EXPECT_EQ(KeyBinding::load(store).at(1).custom, c.expected) << c.what;
}

// The key must be a whole number from 0 to 65535 and the flags a whole number of up to 64 bits;
// 45.0 counts as whole. The mask with all bits set is 18446744073709551615, which a double can
// only hold rounded up to 2 to the power of 64, written as 18446744073709552000. That text must
// therefore be read as all bits set, while twice that amount is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordDecode,
    ::testing::Values(
        ChordCase{"good", chordData, chordN},
        ChordCase{"integral floating point", R"({"key":45.0,"flags":1048576,"label":"⌘N"})",
                  chordN},
        ChordCase{"largest key", R"({"key":65535,"flags":0,"label":"k"})",
                  Hotkey::Chord{65535, 0, QStringLiteral("k")}},
        ChordCase{"flags beyond 32 bits", R"({"key":1,"flags":4294967296,"label":"k"})",
                  Hotkey::Chord{1, 0x100000000ULL, QStringLiteral("k")}},
        ChordCase{"the top mask as it is written",
                  R"({"key":1,"flags":18446744073709552000,"label":"k"})",
                  Hotkey::Chord{1, ~std::uint64_t{0}, QStringLiteral("k")}},
        ChordCase{"flags beyond 64 bits", R"({"key":1,"flags":36893488147419103232,"label":"k"})",
                  std::nullopt},
        ChordCase{"key too large", R"({"key":65536,"flags":0,"label":"k"})", std::nullopt},
        ChordCase{"negative key", R"({"key":-1,"flags":0,"label":"k"})", std::nullopt},
        ChordCase{"fractional key", R"({"key":1.5,"flags":0,"label":"k"})", std::nullopt},
        ChordCase{"negative flags", R"({"key":1,"flags":-1,"label":"k"})", std::nullopt},
        ChordCase{"key as a text", R"({"key":"1","flags":0,"label":"k"})", std::nullopt},
        ChordCase{"label missing", R"({"key":1,"flags":0})", std::nullopt},
        ChordCase{"not an object", R"([1,0,"k"])", std::nullopt}));

// A chord is saved whatever the shortcut is, so gesture 1 keeps ⌘N although its shortcut is not
// the custom one. Gesture 4 comes back equal only if save and load agree on how the largest mask
// is written.
TEST(KeyBinding, APresetKeepsItsRecordedChordThroughSaveAndLoad) {
    const std::map<int, KeyBinding> table = {
        {1, {Hotkey::space, chordN}},
        {2, {Hotkey::custom, Hotkey::Chord{0, 0x1A0000, QStringLiteral("⌥⇧⌘ A")}}},
        {3, {Hotkey::none, std::nullopt}},
        // Every modifier bit: the largest mask must not make the table unreadable.
        {4, {Hotkey::custom, Hotkey::Chord{65535, ~std::uint64_t{0}, QStringLiteral("all")}}},
    };
    MemoryPreferencesStore store;
    KeyBinding::save(table, store);
    // Plain equality works because gestures 1 to 3 are all in the table, which leaves load nothing
    // to fill in.
    EXPECT_EQ(KeyBinding::load(store), table);

    const QJsonObject stored = QJsonDocument::fromJson(*store.data(hotkeys)).object();
    // A binding without a chord is written without the custom member, not with a null.
    EXPECT_EQ(stored.value("3").toObject().keys(), QStringList{"shortcut"});
    // The mask is stored as a plain JSON number, here 1048576, since a text in its place would not
    // be read as an integer.
    EXPECT_EQ(stored.value("1").toObject().value("custom").toObject().value("flags").toInteger(),
              0x100000);
}

} // namespace
} // namespace kestrola
