// What the controller tells the user about stored settings: entries it could not read, a file it
// could not use, and saves that fail.

#include "ControllerTestSupport.h"

#include "platform/linux/JsonPreferencesStore.h"
#include "support/JsonHolds.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace kestrola::test {
namespace {

using ControllerSettings = ControllerFixture;

// The store key for the gesture-to-application table; tests seed it before building a controller
// and look it up again in the kept copy.
const QString apps = QStringLiteral("snapApps");
// The place the in-memory store gives for its copy. Expected messages are built with it, so it
// must match what that store reports.
const QString memoryCopy = QStringLiteral("/memory/settings.json.damaged");
// Gesture 2 is well formed; gesture 3 has the text "yes" where maximize needs a Boolean. Reading
// this table therefore leaves one assignment and counts one loss.
const QByteArray appsWithABadOne =
    R"({"2":{"url":"file:///usr/share/applications/a.desktop","bundleID":"a.desktop","maximize":false},)"
    R"("3":{"url":"file:///usr/share/applications/b.desktop","bundleID":"b.desktop","maximize":"yes"}})";

// QFile does not create folders, so the parent must exist first. A failed ASSERT leaves only this
// helper, not the calling test. The file is closed when it goes out of scope, so the bytes are on
// disk before a caller opens a store on the path.
void writeAll(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// An unreadable file gives a marker instead of empty bytes, so it cannot pass for an existing
// empty file in a comparison.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The status line and the overlay say the same thing.
void expectShown(Controller& c, const QString& text) {
    EXPECT_EQ(c.status(), text);
    // Guards the dereference below: with no overlay, the helper ends here with a failure.
    ASSERT_TRUE(c.overlay());
    EXPECT_EQ(c.overlay()->text, text);
}

TEST_F(ControllerSettings, ADroppedEntryIsSaidAtStartWithWhereTheFileIsKept) {
    // Seeded before controller() is called, because the tables have already been read when it
    // returns, as the checks before launch show.
    store.setObject(apps, appsWithABadOne);
    Controller& c = controller();
    EXPECT_EQ(c.assignments().size(), 1u);
    EXPECT_TRUE(c.assignments().count(2));
    EXPECT_EQ(c.status(), QStringLiteral("Ready to listen")); // nothing on screen before launch
    c.applicationDidFinishLaunching();
    expectShown(c,
                QStringLiteral("One gesture's application in settings.json could not be read and "
                               "was dropped; the file is kept as %1.")
                    .arg(memoryCopy));
    ASSERT_TRUE(store.copy());
    // The copy has the seeded bytes with the bad entry still in them, not the table that was left
    // after dropping it.
    EXPECT_EQ(store.copy()->at(apps), PreferenceValue(appsWithABadOne));
}

// Each of the three tables has one entry that reads and one that does not. The order of events
// matters: the command table is rewritten during construction, so a copy taken after that would
// have lost the broken entry.
TEST_F(ControllerSettings, EveryTableWithLossesIsNamedAndCopiedBeforeTheBuiltInsAreWritten) {
    // The entries list alternates an ID and its command. "Broken" has no script and is dropped.
    // The older presetVersion makes the controller add the built-ins that came later, which causes
    // a write at start.
    const QByteArray commands =
        R"({"presetVersion":2,"entries":["A0000000-0000-4000-8000-000000000001",)"
        R"({"name":"Backup","script":"true"},"A0000000-0000-4000-8000-000000000002",)"
        R"({"name":"Broken"}],"selected":{}})";
    store.setObject(apps, appsWithABadOne);
    // Gesture 1 reads as no hotkey; gesture 2 has no shortcut member and counts as the one lost
    // hotkey.
    store.setObject(KeyBinding::storeKey, QByteArray(R"({"1":{"shortcut":"None"},"2":{}})"));
    store.setObject(CommandLibrary::storeKey, commands);
    // Forgets the writes made by the seeding above, so that the list checked later holds just the
    // controller's own.
    store.clearWrites();
    Controller& c = controller();
    EXPECT_EQ(c.bindings().at(1).shortcut, Hotkey::none);
    EXPECT_EQ(c.commands().entries.count(
                  *CommandLibrary::idFromText("A0000000-0000-4000-8000-000000000001")),
              1u);
    // A loss alone does not cause a rewrite: the application and hotkey tables stay as stored
    // until something saves them.
    EXPECT_EQ(store.writes(), QStringList{CommandLibrary::storeKey}); // the later built-ins
    ASSERT_TRUE(store.copy());
    // Equal to the seed although the stored table has been rewritten by now, which shows that the
    // copy came first.
    EXPECT_EQ(store.copy()->at(CommandLibrary::storeKey), PreferenceValue(commands));
    c.applicationDidFinishLaunching();
    // The losses are joined into one sentence in the order applications, hotkeys, commands, and
    // the verb turns plural because there are several.
    expectShown(c, QStringLiteral("One gesture's application, one gesture's hotkey and one command "
                                  "in settings.json could not be read and were dropped; the file "
                                  "is kept as %1.")
                       .arg(memoryCopy));
}

// When the copy fails, the loss is still reported, but the sentence ends there and the store's own
// error follows in place of the path.
TEST_F(ControllerSettings, ACopyThatCannotBeKeptIsSaid) {
    store.setObject(apps, appsWithABadOne);
    store.failCopies(QStringLiteral("Could not keep a copy of settings.json: no space."));
    Controller& c = controller();
    c.applicationDidFinishLaunching();
    expectShown(c, QStringLiteral("One gesture's application in settings.json could not be read "
                                  "and was dropped. Could not keep a copy of settings.json: no "
                                  "space."));
}

TEST_F(ControllerSettings, NothingIsSaidWhenEverythingReads) {
    // The same shape as the damaged table, but with a real Boolean for maximize, so nothing is
    // lost.
    store.setObject(apps, QByteArray(R"({"2":{"url":"file:///a.desktop","bundleID":"a",)"
                                     R"("maximize":true}})"));
    Controller& c = controller();
    c.applicationDidFinishLaunching();
    EXPECT_EQ(c.status(), QStringLiteral("Ready to listen"));
    EXPECT_FALSE(c.overlay());
    // A copy is made only when there is something to save from being lost, so a clean read must
    // not leave one behind.
    EXPECT_FALSE(store.copy());
}

TEST_F(ControllerSettings, AStoreThatCouldNotBeReadSaysSoAtStart) {
    // The problem text has no closing full stop; the expected message supplies it before going on
    // to the defaults and the kept file.
    store.setLoadProblem(QStringLiteral("/home/u/.config/kestrola/settings.json is not valid "
                                        "JSON: unterminated object"));
    Controller& c = controller();
    c.applicationDidFinishLaunching();
    expectShown(c, QStringLiteral("/home/u/.config/kestrola/settings.json is not valid JSON: "
                                  "unterminated object. Settings start from their defaults; the "
                                  "file is kept as %1.")
                       .arg(memoryCopy));
}

// Runs the controller on a real settings file in a temporary folder, so that moving, copying and
// rewriting are checked on disk.
class ControllerWithSettingsFile : public ControllerFixture {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Not created by the fixture: tests either make this folder or put a regular file in its place
    // to make saving fail.
    QString folder() const { return dir.filePath("kestrola"); }
    QString path() const { return dir.filePath("kestrola/settings.json"); }
    // The controller works through a plain pointer to the caller's store, so the store must
    // outlive it. Tests declare the store first, since locals are destroyed in reverse order.
    std::unique_ptr<Controller> start(JsonPreferencesStore& file) {
        Controller::Services s = services();
        s.store = &file;
        auto c = std::make_unique<Controller>(s);
        // Set before launching, because launching may open the panel.
        c->setPanel(std::make_unique<FakePanel>());
        // Load problems reach the status line only at launch; without this call the checks on the
        // messages would see the idle text.
        c->applicationDidFinishLaunching();
        return c;
    }
    QTemporaryDir dir;
};

TEST_F(ControllerWithSettingsFile, AFileThatIsNotJsonIsSaidAtStartWithWhereItWasMoved) {
    QDir().mkpath(folder());
    // Cut off after the comma, so the whole file fails to parse, unlike a valid file with one bad
    // entry.
    writeAll(path(), "{\"threshold\": 0.4,");
    JsonPreferencesStore file(path());
    const std::unique_ptr<Controller> c = start(file);
    ASSERT_FALSE(file.keptAsidePath().isEmpty());
    EXPECT_EQ(readAll(file.keptAsidePath()), "{\"threshold\": 0.4,");
    // The parser's own wording stands between the two checked ends and is left open, so the test
    // does not depend on it.
    EXPECT_TRUE(c->status().startsWith(path() + " is not valid JSON: "))
        << c->status().toStdString();
    EXPECT_TRUE(c->status().endsWith(
        QStringLiteral(". Settings start from their defaults; the file is kept as %1.")
            .arg(file.keptAsidePath())))
        << c->status().toStdString();
    EXPECT_EQ(c->overlay()->text, c->status());
}

TEST_F(ControllerWithSettingsFile,
       ADamagedTableInTheFileIsKeptAsACopyAndRewrittenWithoutTheBadEntry) {
    QDir().mkpath(folder());
    // Valid JSON in which the entry for gesture 2 is the one that does not read. The threshold is
    // there to show that saving one table leaves other settings alone.
    const QByteArray damaged =
        R"({"hotkeys":{"1":{"shortcut":"None"},"2":{"shortcut":"Space"}},"threshold":0.5})";
    writeAll(path(), damaged);
    JsonPreferencesStore file(path());
    const std::unique_ptr<Controller> c = start(file);
    const QString prefix = QStringLiteral("One gesture's hotkey in settings.json could not be read "
                                          "and was dropped; the file is kept as ");
    ASSERT_TRUE(c->status().startsWith(prefix)) << c->status().toStdString();
    // The path runs from the prefix to the closing full stop: "… kept as /x/copy." gives
    // "/x/copy." after mid() and "/x/copy" after chopped(1).
    const QString copy = c->status().mid(prefix.size()).chopped(1);
    EXPECT_EQ(readAll(copy), damaged);

    // Setting the bindings to themselves is enough to write the table, now without the entry that
    // was dropped.
    c->setBindings(c->bindings());
    // A new store is opened for each check, so the value comes from the file and not from what the
    // first store holds in memory.
    EXPECT_EQ(JsonPreferencesStore(path()).data(KeyBinding::storeKey),
              KeyBinding::encode(c->bindings()));
    EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));
    // A second start finds nothing wrong and makes no further copy.
    JsonPreferencesStore again(path());
    const std::unique_ptr<Controller> restarted = start(again);
    EXPECT_EQ(restarted->status(), QStringLiteral("Ready to listen"));
    // These are settings.json and the one copy from the first start; another copy would make
    // three.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);
}

// Root may write anywhere, but not below a regular file: the settings folder is taken by one.
TEST_F(ControllerWithSettingsFile, SettingsThatCannotBeWrittenAreSaidOnceUntilASaveWorks) {
    // With a regular file at the folder's path, neither the folder nor settings.json below it can
    // be created.
    writeAll(folder(), "not a folder");
    JsonPreferencesStore file(path());
    const std::unique_ptr<Controller> c = start(file);
    // The built-in commands are saved at start, so it shows at once.
    const QString problem =
        QStringLiteral("Could not create the settings folder %1.").arg(folder());
    EXPECT_EQ(c->status(), problem);

    // Puts a different text on the status line, so that a repeated report would show.
    c->setStatus(QStringLiteral("Listening for snaps"));
    // Three kinds of save fail in a row here. The failure was already reported at start, so each
    // of them stays silent.
    c->setThreshold(0.4);
    c->setBindings(c->bindings());
    c->assign(SnapAction::voice, 1);
    EXPECT_EQ(c->status(), QStringLiteral("Listening for snaps"));

    ASSERT_TRUE(QFile::remove(folder()));
    // With the obstacle gone, this save creates the folder and works. It says nothing, but it ends
    // the run of failures, so the next failure counts as new.
    c->setThreshold(0.5);
    EXPECT_EQ(c->status(), QStringLiteral("Listening for snaps"));
    EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));

    // The folder now exists and contains settings.json, so it has to go before a regular file can
    // take its name again.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    writeAll(folder(), "not a folder");
    // The first failure since a save worked, so it is reported again; the setAssignments call
    // further down is the second and is not.
    c->setCommands(c->commands());
    EXPECT_EQ(c->status(), problem);
    EXPECT_EQ(c->overlay()->text, problem);
    c->setStatus(QStringLiteral("Listening for snaps"));
    c->setAssignments({});
    EXPECT_EQ(c->status(), QStringLiteral("Listening for snaps"));
}

// Hand edits that no table can hold as written: each is either kept through the next save of
// every table, or said at start with the file kept as it was.
struct HandEdit {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    QByteArray file;
    // The start of the expected message, up to but not including "; the file is kept as".
    QString said; // empty: nothing is said and nothing copied
    // Run on the first controller and again on one restarted after every table was saved, so it
    // must hold for both.
    std::function<void(const Controller&)> check;
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const HandEdit& edit, std::ostream* out) {
    *out << edit.name;
}

// This and chordMembers must stay above handEdits: globals in one file are initialised from top to
// bottom, and the table is built from them.
const QString idA = QStringLiteral("A0000000-0000-4000-8000-000000000001");

// Returns one member without the outer braces, so a case can join it to other tables. With
// presetVersion 4 no built-ins are added, which lets a case count exactly the commands it wrote.
QByteArray library(const QByteArray& entries, const QByteArray& selected = "{}") {
    return R"("commands":{"presetVersion":4,"entries":[)" + entries + R"(],"selected":)" +
           selected + "}";
}

// Left without braces so that cases can append a member the program does not know, such as
// "keycap" or "note".
const QByteArray chordMembers = R"("key":49,"flags":524288,"label":"Alt+Space")";

const std::vector<HandEdit> handEdits = {
    {"ACommandCopiedWithItsIdKeepsBoth",
     "{" +
         library(R"(")" + idA.toUtf8() + R"(",{"name":"Backup","script":"true"},")" + idA.toUtf8() +
                     R"(",{"name":"Backup copy","script":"false"})",
                 R"({"1":")" + idA.toUtf8() + R"("})") +
         "}",
     QStringLiteral("Two commands had the same ID; the second now has its own"),
     [](const Controller& c) {
         const CommandLibrary& commands = c.commands();
         ASSERT_EQ(commands.entries.size(), 2u);
         const QUuid first = *CommandLibrary::idFromText(idA);
         EXPECT_EQ(commands.entries.at(first).name, "Backup");
         // The selection was written with the shared ID and must stay with the first command,
         // which keeps that ID.
         EXPECT_EQ(commands.selected.at(1), first);
         // The ID given to the second command is not known here, so the commands are compared by
         // name; sorting removes the dependence on the map's ID order.
         QStringList names;
         for (const auto& [id, entry] : commands.entries) {
             names << entry.name;
         }
         names.sort();
         EXPECT_EQ(names, (QStringList{"Backup", "Backup copy"}));
     }},
    {"AGestureGivenTwiceKeepsItsPlainSpelling",
     R"({"snapApps":{"02":{"url":"file:///b.desktop","bundleID":"b","maximize":false},)"
     R"("2":{"url":"file:///a.desktop","bundleID":"a","maximize":true}}})",
     QStringLiteral("One gesture's application in settings.json could not be read and was "
                    "dropped"),
     [](const Controller& c) {
         // "02" and "2" both mean gesture 2. The plain "2" wins although it comes second, so "a"
         // stays and "b" is the reported loss.
         ASSERT_EQ(c.assignments().size(), 1u);
         EXPECT_EQ(c.assignments().at(2).bundleID, "a");
     }},
    {"MembersItDoesNotKnowAreKept",
     R"({"snapApps":{"2":{"url":"file:///a.desktop","bundleID":"a","maximize":false,)"
     R"("comment":"work laptop"}},)"
     R"("hotkeys":{"1":{"shortcut":"Custom","custom":{)" +
         chordMembers + R"(,"keycap":"␣"},"comment":"launcher"}},)" +
         library(R"(")" + idA.toUtf8() + R"(",{"name":"Say","script":"",")" + R"(chord":{)" +
                 chordMembers + R"(,"note":1},"tags":["x"]})") +
         "}",
     QString(),
     [](const Controller& c) {
         // Only the known members are checked here. The unknown ones are compared in the test
         // body, which does so for cases with an empty message.
         EXPECT_EQ(c.assignments().at(2).bundleID, "a");
         EXPECT_EQ(c.bindings().at(1).shortcut, Hotkey::custom);
     }},
    {"AnActionThatIsNoActionIsSaid", R"({"snapAction.2":"App","snapAction.3":2})",
     QStringLiteral("2 gestures' actions in settings.json could not be read and were dropped"),
     [](const Controller& c) { EXPECT_EQ(c.actions().at(2), SnapAction::disabled); }},
    {"ANameGivenTwiceIsSaid",
     R"({"threshold":0.4,"snapApps":{"2":{"url":"file:///a.desktop","bundleID":"a",)"
     R"("maximize":false,"maximize":true}},"threshold":0.6})",
     QStringLiteral("A name is given twice in one place in settings.json; the last one is used"),
     [](const Controller& c) {
         // The last value wins at both levels: 0.6 over 0.4 at the top, and true over false for
         // maximize inside the entry.
         EXPECT_EQ(c.threshold(), 0.6);
         EXPECT_TRUE(c.assignments().at(2).maximize);
     }},
    {"AThresholdThatIsNoNumberIsSaid", R"({"threshold":"0.4"})",
     QStringLiteral("The threshold in settings.json could not be read and was dropped"),
     [](const Controller& c) { EXPECT_EQ(c.threshold(), 0.35); }}, // the default
    {"AThresholdOutsideTheRangeIsSaid", R"({"threshold":5})",
     QStringLiteral("The threshold in settings.json could not be read and was dropped"),
     [](const Controller& c) { EXPECT_EQ(c.threshold(), 0.95); }},
};

class HandEdits : public ControllerWithSettingsFile,
                  public ::testing::WithParamInterface<HandEdit> {};

// Goes through start, check, a save of every table, and a second start on the same file. Losses
// may be reported on the first start but not on the second.
TEST_P(HandEdits, AreKeptThroughASaveOrSaidWithTheFileKept) {
    const HandEdit& edit = GetParam();
    QDir().mkpath(folder());
    writeAll(path(), edit.file);
    JsonPreferencesStore file(path());
    const std::unique_ptr<Controller> c = start(file);
    edit.check(*c);
    if (edit.said.isEmpty()) {
        EXPECT_EQ(c->status(), QStringLiteral("Ready to listen"));
    } else {
        const QString prefix = edit.said + QStringLiteral("; the file is kept as ");
        ASSERT_TRUE(c->status().startsWith(prefix)) << c->status().toStdString();
        // The kept file must match the hand-written bytes exactly, including whatever was dropped
        // or given twice.
        EXPECT_EQ(readAll(c->status().mid(prefix.size()).chopped(1)), edit.file);
    }
    // Every table is saved, as changes from the panel would.
    c->setThreshold(c->threshold());
    c->setAssignments(c->assignments());
    c->setBindings(c->bindings());
    c->setCommands(c->commands());
    // Actions are stored under one key per gesture, so each of the three has to be assigned to be
    // written.
    for (int gesture = 1; gesture <= 3; ++gesture) {
        c->assign(c->actions().at(gesture), gesture);
    }
    if (edit.said.isEmpty()) {
        // What was written by hand is all still there, as it was.
        const QJsonObject before = QJsonDocument::fromJson(edit.file).object();
        const QJsonObject after = QJsonDocument::fromJson(readAll(path())).object();
        // Asks whether the old content is contained in the new, not whether they are equal: the
        // saves above add keys, such as the actions, that the hand-written file did not have.
        EXPECT_TRUE(holds(after, before)) << readAll(path()).toStdString();
    }
    // What the first start took in, the second reads back without a word.
    JsonPreferencesStore again(path());
    const std::unique_ptr<Controller> restarted = start(again);
    // The saves replaced the entries that could not be read, so a message here would mean that a
    // damaged or doubled value was written back.
    EXPECT_EQ(restarted->status(), QStringLiteral("Ready to listen"));
    edit.check(*restarted);
}

INSTANTIATE_TEST_SUITE_P(Settings, HandEdits, ::testing::ValuesIn(handEdits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrola::test
