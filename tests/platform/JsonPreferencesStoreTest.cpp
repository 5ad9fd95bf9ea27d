/*
 * Runs the JSON-file settings store against a real temporary directory and checks what it leaves
 * on disk. The usual path is to write through one store, then inspect the raw bytes, the folder
 * listing, or a second store opened on the same path, so that a value held only in memory cannot
 * pass for a saved one. A second group of tests plants damaged, odd or left-over files before a
 * store is opened and checks what is read, kept aside, copied or removed. Calls that save hand
 * back an optional problem text, so a false result means the save succeeded.
 */
#include "platform/linux/JsonPreferencesStore.h"

#include "platform/fake/MemoryPreferencesStore.h"
#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"
#include "settings/KeyBinding.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

// The marker keeps a file that cannot be opened distinct from an empty one. A comparison with
// expected contents then fails visibly instead of matching empty bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The parent folder must exist already, since QFile does not create it; callers run mkpath first.
// A failed assertion here returns from this helper only, and the calling test carries on. The
// bytes reach the disk when the QFile is destroyed on return.
void writeAll(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// GoogleTest builds a new fixture object for each test, so no files carry over from one to the
// next. The "kestrola" subfolder is deliberately not created here: tests that only write through
// the store thereby also require the store to create it.
class JsonStore : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("kestrola/settings.json"); }
    // Gives bare names, sorted by QDir's default order. Hidden files are included so that a
    // temporary file with a leading dot would be noticed. Subfolders are left out, while a link to
    // an existing file counts as a file.
    QStringList filesBeside() const {
        return QDir(dir.filePath("kestrola")).entryList(QDir::Files | QDir::Hidden);
    }
    QTemporaryDir dir;
};

TEST_F(JsonStore, EveryTypeReadsBackAsItselfInANewProcessView) {
    // The values sit close to the borders between types: the text "false" beside a real false, 3.0
    // that could pass for an integer, and bytes shaped like the store's own wrapping for binary
    // data. The binary value starts with a zero byte, so its length of 5 is given explicitly;
    // otherwise the constructor would stop at once.
    const std::vector<std::pair<QString, PreferenceValue>> values = {
        {"on", true},
        {"off", false},
        {"threshold", 0.35},
        {"whole", 3.0},
        {"falseText", QStringLiteral("false")},
        {"emptyText", QString()},
        {"jsonLookingData", QByteArray(R"({"data":"AAAA"})")},
        {"binary", QByteArray("\x00\xff\x10 \n", 5)},
        {"emptyData", QByteArray()},
        {"unicode", QStringLiteral("⌥ Space 🌐")},
    };
    {
        JsonPreferencesStore store(path());
        for (const auto& [key, value] : values) {
            EXPECT_FALSE(store.setObject(key, value)) << key.toStdString();
        }
    }
    // The writing store is gone by now, so whatever this one returns came from the file.
    const JsonPreferencesStore reopened(path());
    EXPECT_FALSE(reopened.loadProblem());
    for (const auto& [key, value] : values) {
        EXPECT_EQ(reopened.object(key), value) << key.toStdString();
    }
    // The typed getters do not convert. Text is returned as text but is absent when asked for as
    // data, and bytes are absent when asked for as a string, even if they hold readable JSON.
    EXPECT_EQ(reopened.string("falseText"), "false");
    EXPECT_FALSE(reopened.string("jsonLookingData"));
    EXPECT_FALSE(reopened.data("falseText"));
    EXPECT_FALSE(reopened.object("absent"));
}

TEST_F(JsonStore, WritingNothingRemovesTheKey) {
    {
        JsonPreferencesStore store(path());
        store.setObject("a", QStringLiteral("x"));
        store.setObject("b", true);
        // Passing no value is how a key is deleted. The neighbouring key "b" shows that the
        // rewrite of the file drops only the one asked for.
        store.setObject("a", std::nullopt);
        EXPECT_FALSE(store.object("a"));
    }
    const JsonPreferencesStore reopened(path());
    EXPECT_FALSE(reopened.object("a"));
    EXPECT_EQ(reopened.object("b"), PreferenceValue(true));
}

// JSON has no way to write NaN. The call reports a problem, yet it also drops the earlier 0.3 from
// memory and from the file, so neither this run nor the next falls back on a stale number.
TEST_F(JsonStore, ANumberJsonCannotHoldRemovesTheKey) {
    JsonPreferencesStore store(path());
    store.setObject("threshold", 0.3);
    const std::optional<QString> problem =
        store.setObject("threshold", std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(problem);
    EXPECT_FALSE(store.object("threshold"));
    EXPECT_FALSE(JsonPreferencesStore(path()).object("threshold"));
}

TEST_F(JsonStore, WritesReplaceTheFileWholeAndLeaveNoTemporaryFiles) {
    JsonPreferencesStore store(path());
    ASSERT_FALSE(store.setObject("a", QStringLiteral("first")));
    // A second name for the first version: an in-place rewrite would change it too.
    const QString earlier = dir.filePath("earlier.json");
    // A hard link is a second name for the same inode. If the store writes a new file and renames
    // it over the path, this name keeps the old inode and its bytes.
    ASSERT_EQ(::link(QFile::encodeName(path()).constData(), QFile::encodeName(earlier).constData()),
              0);
    const QByteArray first = readAll(path());

    ASSERT_FALSE(store.setObject("a", QStringLiteral("second")));
    EXPECT_EQ(readAll(earlier), first);
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object().value("a").toString(), "second");
    // The extra link lies one folder higher, so the listing must hold the settings file alone. Any
    // temporary name left by the save would show up here.
    EXPECT_EQ(filesBeside(), QStringList{"settings.json"});
}

TEST_F(JsonStore, AWriteThatCannotBeMadeSaysSoAndKeepsTheValueForThisRun) {
    // The settings folder's place is taken by a file, so nothing can be created there.
    writeAll(dir.filePath("kestrola"), "not a folder");
    JsonPreferencesStore store(path());
    const std::optional<QString> problem = store.setObject("a", true);
    ASSERT_TRUE(problem);
    // The message has to fit on one line and name the folder concerned, so that it can be shown to
    // the user as it is.
    EXPECT_FALSE(problem->contains('\n'));
    EXPECT_TRUE(problem->contains(dir.filePath("kestrola")));
    // The value is taken into memory even though saving failed, so the setting still works until
    // the program ends.
    EXPECT_EQ(store.object("a"), PreferenceValue(true));
    EXPECT_EQ(readAll(dir.filePath("kestrola")), "not a folder");
}

TEST_F(JsonStore, AnUnreadableFileGivesDefaultsAndIsKeptAsideBeforeTheFirstWrite) {
    // Three ways to be unusable: an object cut off in the middle, valid JSON whose root is an
    // array instead of an object, and bytes that are not UTF-8.
    for (const QByteArray& bad : {QByteArray("{\"threshold\": 0.4,"), QByteArray("[1, 2]"),
                                  QByteArray("\xff\xfe garbage")}) {
        // Starting each round with an empty folder makes the final count exact: the new settings
        // file and one file kept aside.
        QDir(dir.filePath("kestrola")).removeRecursively();
        QDir().mkpath(dir.filePath("kestrola"));
        writeAll(path(), bad);

        JsonPreferencesStore store(path());
        EXPECT_TRUE(store.loadProblem());
        EXPECT_FALSE(store.object("threshold"));
        EXPECT_EQ(readAll(path()), bad) << "reading alone must not touch the file";

        // The move aside is put off until the first write. Opening the store and reading from it
        // left the bad file where it was, and only this call replaces it.
        ASSERT_FALSE(store.setObject("threshold", 0.5));
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        EXPECT_EQ(readAll(store.keptAsidePath()), bad);
        EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));
        EXPECT_EQ(filesBeside().size(), 2);
    }
}

// These paths could block, never end, or fill memory if simply opened and read to the end. The
// store must report a load problem, fall back to defaults, and still be able to save by moving the
// obstacle away.
TEST_F(JsonStore, OnlyARegularFileOfSensibleSizeIsReadAndAnythingElseIsSetAside) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p), 0600) == 0; }},
        {"a link to /dev/zero", [](const QString& p) { return QFile::link("/dev/zero", p); }},
        {"a folder", [](const QString& p) { return QDir().mkpath(p); }},
        {"17 MB",
         [](const QString& p) {
             // Resizing extends the file without writing data, so the case costs next to no time
             // or disk space while its reported size is still 17 MB.
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(17 * 1024 * 1024);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath("kestrola")).removeRecursively();
        QDir().mkpath(dir.filePath("kestrola"));
        ASSERT_TRUE(c.make(path()));

        // The constructor runs on another thread because opening a FIFO for reading waits until
        // someone opens it for writing. On the test's own thread, such a wait would hang the whole
        // run instead of failing.
        auto opening = std::async(std::launch::async,
                                  [&] { return std::make_unique<JsonPreferencesStore>(path()); });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            QFile writer(path()); // releases a reader blocked on the FIFO
            writer.open(QIODevice::WriteOnly);
            // The task must end before the scope is left: it uses the fixture through a reference,
            // and the destructor of a future from std::async waits for the task anyway.
            opening.wait();
            FAIL() << "reading the settings blocked";
        }
        std::unique_ptr<JsonPreferencesStore> store = opening.get();
        EXPECT_TRUE(store->loadProblem());
        EXPECT_FALSE(store->object("threshold"));

        ASSERT_FALSE(store->setObject("threshold", 0.5));
        EXPECT_FALSE(store->keptAsidePath().isEmpty());
        // Reading the value back through a new store shows that a readable file now stands where
        // the FIFO, link, folder or oversized file was.
        EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));
    }
}

TEST_F(JsonStore, TwoUnreadableFilesInARowAreBothKept) {
    QDir().mkpath(dir.filePath("kestrola"));
    // The two rounds follow each other almost at once, so a kept name built from the time alone
    // could be the same twice. The second file must not overwrite the first.
    for (const QByteArray bad : {"one{", "two{"}) {
        writeAll(path(), bad);
        JsonPreferencesStore store(path());
        ASSERT_FALSE(store.setObject("a", true));
    }
    QStringList kept = filesBeside();
    kept.removeAll("settings.json");
    ASSERT_EQ(kept.size(), 2);
    QStringList contents;
    for (const QString& name : kept) {
        contents << QString::fromUtf8(readAll(dir.filePath("kestrola/" + name)));
    }
    // The listing is ordered by file name, which need not follow the order in which the files were
    // kept, so the contents are sorted before comparing.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"one{", "two{"}));
}

TEST_F(JsonStore, MembersOfOtherFormsAreReadAsBestTheyCanAndSurviveWrites) {
    QDir().mkpath(dir.filePath("kestrola"));
    // The text "!!" is not valid base64, so "badData" cannot be the wrapping for binary data and
    // is treated as an ordinary table.
    writeAll(path(), R"({"list":[1,2],"nothing":null,"badData":{"data":"!!"},"n":2})");
    JsonPreferencesStore store(path());
    EXPECT_FALSE(store.loadProblem());
    // Objects and arrays are what the settings tables are: their readers decide about them.
    EXPECT_EQ(store.object("list"), PreferenceValue(QByteArray("[1,2]")));
    EXPECT_EQ(store.object("badData"), PreferenceValue(QByteArray(R"({"data":"!!"})")));
    // A null reads as if the key were absent, but the member itself is not discarded: it is still
    // among the keys after the write below.
    EXPECT_FALSE(store.object("nothing"));
    EXPECT_EQ(store.object("n"), PreferenceValue(2.0));
    ASSERT_FALSE(store.setObject("added", true));
    const QJsonObject written = QJsonDocument::fromJson(readAll(path())).object();
    // QJsonObject keeps its keys sorted, which is why the newly added one comes first.
    EXPECT_EQ(written.keys(), (QStringList{"added", "badData", "list", "n", "nothing"}));
    EXPECT_EQ(written.value("badData").toObject().value("data").toString(), "!!");
}

// Bytes are embedded as plain JSON only if they are an object or array whose compact form gives
// back exactly the same bytes. For example, 1.50 would return as 1.5 and {"b":1,"a":2} with its
// keys swapped, so both are wrapped in base64 under "data" instead. A table that itself looks like
// that wrapping has to be wrapped too, or it would be decoded on reading.
TEST_F(JsonStore, CompactJsonDataIsStoredAsPlainJsonAndEverythingElseAsBase64) {
    struct Case {
        const char* what;
        QByteArray data;
        bool plain;
    };
    // The second large integer is 2^53 + 1, which a double cannot hold exactly. It is expected in
    // plain form and must still come back digit for digit.
    const Case cases[] = {
        {"a table", R"({"1":{"shortcut":"None"},"2":{"custom":{"flags":0,"key":1,"label":"⌘N"}}})",
         true},
        {"an array", R"(["A0000000-0000-4000-8000-000000000001",{"name":"a"}])", true},
        {"an empty object", "{}", true},
        {"large integers", R"({"flags":18446744073709552000,"key":9007199254740993})", true},
        {"spaces", R"({"1": {}})", false},
        {"keys out of order", R"({"b":1,"a":2})", false},
        {"a repeated key", R"({"a":1,"a":2})", false},
        {"a fraction written long", R"({"a":1.50})", false},
        {"trailing bytes", "{}\n", false},
        {"binary data's own form", R"({"data":"AAAA"})", false},
        {"a JSON scalar", "5", false},
        {"not JSON", "{\"a\":", false},
        {"empty", "", false},
    };
    {
        JsonPreferencesStore store(path());
        for (const Case& c : cases) {
            ASSERT_FALSE(store.setObject(c.what, c.data)) << c.what;
        }
    }
    const QJsonObject written = QJsonDocument::fromJson(readAll(path())).object();
    const JsonPreferencesStore reopened(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reopened.object(c.what), PreferenceValue(c.data));
        const QJsonValue member = written.value(c.what);
        if (c.plain) {
            // Going through variants lets one expression compare tables whose root is an object
            // with those whose root is an array.
            EXPECT_EQ(QJsonDocument::fromJson(c.data).toVariant(),
                      QJsonDocument::fromVariant(member.toVariant()).toVariant());
            // A plain member must not consist of the single key "data", because a reader could not
            // tell it from wrapped bytes.
            EXPECT_FALSE(member.toObject().contains("data") && member.toObject().size() == 1);
        } else {
            EXPECT_EQ(member.toObject().keys(), QStringList{"data"});
        }
    }
    // People read and edit the tables in the file itself.
    EXPECT_TRUE(readAll(path()).contains("\"a table\": {\n        \"1\": {\n"));
}

TEST_F(JsonStore, TablesWrittenAsBase64OrEditedByHandReadAsTheirCompactJson) {
    QDir().mkpath(dir.filePath("kestrola"));
    const QByteArray table = R"({"2":{"shortcut":"Double-tap ⌥"}})";
    // One table uses the base64 wrapping; the other has the loose spacing and unsorted keys of a
    // hand edit. Both must read as compact JSON with sorted keys, so code that compares or parses
    // the bytes sees a single form.
    writeAll(path(),
             "{\n  \"hotkeys\": {\"data\": \"" + table.toBase64() +
                 "\"},\n  \"snapApps\": { \"3\" : {\"maximize\": true,\n"
                 "     \"bundleID\": \"b.desktop\", \"url\": \"file:///b.desktop\"} }\n}\n");
    JsonPreferencesStore store(path());
    EXPECT_EQ(store.data("hotkeys"), table);
    EXPECT_EQ(
        store.data("snapApps"),
        QByteArray(R"({"3":{"bundleID":"b.desktop","maximize":true,"url":"file:///b.desktop"}})"));
    // Written again, the earlier form turns into the plain one.
    ASSERT_FALSE(store.setObject("hotkeys", *store.data("hotkeys")));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object().value("hotkeys"),
              QJsonDocument::fromJson(table).object());
    EXPECT_EQ(JsonPreferencesStore(path()).data("hotkeys"), table);
}

TEST_F(JsonStore, ACopyOfADamagedFileIsKeptOnceAsItWasRead) {
    QDir().mkpath(dir.filePath("kestrola"));
    // This is valid JSON, so the store itself loads it without complaint. The damage is the number
    // 7 where a text belongs, which only the reader of the table can notice, and that reader then
    // asks for a copy.
    const QByteArray damaged = R"({"hotkeys":{"1":{"shortcut":"None"},"2":{"shortcut":7}}})";
    writeAll(path(), damaged);
    QString kept;
    {
        JsonPreferencesStore store(path());
        ASSERT_FALSE(store.setObject("threshold", 0.5)); // before the copy: it holds the original
        const PreferencesStore::KeptCopy copy = store.keepCopy();
        ASSERT_FALSE(copy.problem);
        kept = copy.place;
        EXPECT_TRUE(QFileInfo(kept).fileName().startsWith("settings.json.damaged-"));
        EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(path()).absolutePath());
        // The write above has already changed the settings file, so the copy has to come from the
        // bytes read at the start, not from the file as it now stands.
        EXPECT_EQ(readAll(kept), damaged);
        EXPECT_EQ(store.keepCopy().place, kept);
    }
    // Starting again with the same file finds the same copy.
    writeAll(path(), damaged);
    // Neither new store knows of the earlier call, so an existing copy has to be recognised from
    // what is on disk. Otherwise each start with the same damaged file would add another one.
    for (int start = 0; start < 2; ++start) {
        JsonPreferencesStore store(path());
        EXPECT_EQ(store.keepCopy().place, kept);
    }
    EXPECT_EQ(filesBeside().size(), 2);
    // Other contents are another copy.
    writeAll(path(), R"({"hotkeys":{"1":{"shortcut":8}}})");
    JsonPreferencesStore other(path());
    const QString second = other.keepCopy().place;
    EXPECT_NE(second, kept);
    EXPECT_EQ(readAll(second), R"({"hotkeys":{"1":{"shortcut":8}}})");
    EXPECT_EQ(readAll(kept), damaged);
}

TEST_F(JsonStore, WithoutACopyNothingIsWrittenOverTheDamagedFile) {
    const QString folder = dir.filePath("kestrola");
    QDir().mkpath(folder);
    const QByteArray damaged = R"({"snapApps":{"2":{"maximize":"yes"}}})";
    writeAll(path(), damaged);
    // The store must load the file before the folder is moved, because it needs the original bytes
    // in hand for the copy attempted later.
    JsonPreferencesStore store(path());
    // The folder goes away behind the store's back and a file takes its place.
    ASSERT_TRUE(QDir().rename(folder, dir.filePath("moved")));
    writeAll(folder, "not a folder");

    const PreferencesStore::KeptCopy copy = store.keepCopy();
    ASSERT_TRUE(copy.problem);
    EXPECT_TRUE(copy.place.isEmpty());
    EXPECT_FALSE(copy.problem->contains('\n'));
    // Once a copy has been asked for and could not be made, saving is refused, and the message
    // gives the missing copy as the reason. Otherwise the damaged original could be lost for good.
    const std::optional<QString> refused = store.setObject("threshold", 0.5);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains("copy"));

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(dir.filePath("moved"), folder));
    // No separate call for the copy is needed after the folder returns: this save first makes the
    // outstanding copy and then writes, which the single file found below confirms.
    ASSERT_FALSE(store.setObject("threshold", 0.6));
    QStringList copies = filesBeside().filter("settings.json.damaged-");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(dir.filePath("kestrola/" + copies[0])), damaged);
    EXPECT_EQ(store.keepCopy().place, dir.filePath("kestrola/" + copies[0]));
    EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.6));
}

TEST_F(JsonStore, AnUnusableFileIsMovedAsideWhenACopyIsAskedFor) {
    QDir().mkpath(dir.filePath("kestrola"));
    writeAll(path(), "{\"threshold\": 0.4,");
    JsonPreferencesStore store(path());
    const PreferencesStore::KeptCopy copy = store.keepCopy();
    ASSERT_FALSE(copy.problem);
    // A file that cannot be parsed is renamed rather than duplicated, so the copy and the file
    // kept aside are the same one and the settings path is left empty.
    EXPECT_EQ(copy.place, store.keptAsidePath());
    EXPECT_EQ(readAll(copy.place), "{\"threshold\": 0.4,");
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_EQ(store.name(), "settings.json");
    // Nothing was there to keep.
    EXPECT_TRUE(
        JsonPreferencesStore(dir.filePath("elsewhere/settings.json")).keepCopy().place.isEmpty());
}

// Saves to `path` as the store does, on a file system without unnamed temporary files, and dies
// before the save is committed: what an interrupted save leaves behind.
void interruptedSave(const QString& path) {
    // The work happens in a child process because a seccomp filter cannot be removed once
    // installed. The child leaves through _exit at each end, which also skips the QSaveFile
    // destructor that would otherwise delete the temporary file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // openat(…, O_TMPFILE) fails, as it does where the file system has no such files.
        constexpr unsigned unnamedFlag = O_TMPFILE & ~O_DIRECTORY;
        // The filter loads the system call number and, if it is not openat, jumps three
        // instructions ahead to the final "allow". For openat it loads the third argument, the
        // open flags: with the bit set it falls through to the error, otherwise it skips one
        // instruction to "allow".
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedFlag, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        // Without PR_SET_NO_NEW_PRIVS the kernel refuses a filter from an unprivileged process.
        // The exit codes 2 and 3 let the parent's failure message tell a filter that was not
        // installed from a file that did not open.
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            ::_exit(2);
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            ::_exit(3);
        }
        file.write("{\n    \"threshold\": 0.");
        // QSaveFile buffers its writes, so without the flush the file left behind would be empty.
        // There is no commit, hence the real settings file is never replaced.
        file.flush();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(JsonStore, WhatAnInterruptedSaveLeftIsRemovedAtTheNextStartAndNothingElse) {
    const QString folder = dir.filePath("kestrola");
    QDir().mkpath(folder);
    writeAll(path(), R"({"threshold":0.3})");
    interruptedSave(path());
    interruptedSave(path());
    // The pattern matches QSaveFile's named temporary files: the full file name, a dot and six
    // random letters. Finding both proves that the simulated interruption worked before the
    // cleanup is judged.
    const QStringList leftovers =
        filesBeside().filter(QRegularExpression("^settings\\.json\\.[A-Za-z]{6}$"));
    ASSERT_EQ(leftovers.size(), 2) << filesBeside().join(' ').toStdString();
    writeAll(folder + "/settings.json.AbCdEf", ""); // interrupted before anything was written

    // Near misses that must survive: a digit among the letters, seven or five letters, another
    // base name, and another character in place of the dot. "Readme" has six letters and a
    // capital, so only its contents, which do not look like the start of a settings file, save it.
    // "backup" is spared for being all small letters.
    const QStringList others = {"settings.json.unreadable-20260101-101010",
                                "settings.json.damaged-20260101-101010",
                                "settings.json.AbCdE1",
                                "settings.json.AbCdEfG",
                                "settings.json.AbCdE",
                                "other.json.AbCdEf",
                                "settings.jsonXAbCdEf",
                                "settings.json.Readme",
                                "settings.json.backup"};
    for (const QString& name : others) {
        writeAll(folder + "/" + name, name == "settings.json.Readme" ? "my notes" : "{}");
    }
    // The folder and the link below have names that fit the pattern, so only the check for a
    // regular file keeps them from being removed.
    QDir().mkpath(folder + "/settings.json.Folder");
    writeAll(dir.filePath("target.json"), "{}");
    ASSERT_TRUE(QFile::link(dir.filePath("target.json"), folder + "/settings.json.Linked"));

    const JsonPreferencesStore store(path());
    EXPECT_EQ(store.object("threshold"), PreferenceValue(0.3));
    QStringList expected = others;
    expected << "settings.json"
             << "settings.json.Linked";
    // Qt's random name in small letters only looks like the user's own file, and stays.
    for (const QString& name : leftovers) {
        // If all 52 letters are equally likely, about 1 name in 64 comes out entirely in small
        // letters. Without this branch the test would fail now and then.
        if (name == name.toLower()) {
            expected << name;
        }
    }
    expected.sort();
    QStringList left = filesBeside();
    left.sort();
    EXPECT_EQ(left.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_TRUE(QFileInfo(folder + "/settings.json.Folder").isDir());
    EXPECT_EQ(readAll(dir.filePath("target.json")), "{}");
}

// The settings hand their tables over as JSON values, which the file embeds as they are; before,
// they handed over the compact JSON bytes, which the file parsed back. The file must be the same
// byte for byte, for tables with everything a table can hold: members the program does not know,
// text beyond ASCII, numbers of every size, and a table that looks like binary data's own form.
TEST_F(JsonStore, SettingsTablesGiveTheSameFileAsTheirBytesDid) {
    Assignment calculator{QUrl::fromLocalFile("/usr/share/applications/my calc.desktop"),
                          "my calc.desktop", true, QString::fromUtf8("Rechner ⌘ Ü"),
                          QJsonObject{{"note", "by hand"}, {"nested", QJsonObject{{"n", 1.5}}}}};
    const std::map<int, Assignment> assignments = {
        {1, calculator}, {3, {QUrl("file:///opt/app.desktop"), "app.desktop", false, {}, {}}}};
    // The flags of the custom chord combine 0x100000 with bit 60, a number far above 2^53, so any
    // loss on the way through JSON would show when the bindings are compared after loading.
    const std::map<int, KeyBinding> bindings = {
        {1, {Hotkey::space, std::nullopt, {}}},
        {3, {Hotkey::none, std::nullopt, {}}},
        {2,
         {Hotkey::custom, Hotkey::Chord{40, 0x100000ull | (1ull << 60), QString::fromUtf8("⌘⇧K")},
          QJsonObject{{"big", 9007199254740993.0}, {"tiny", 1e-300}}}}};
    MemoryPreferencesStore empty;
    CommandLibrary library = CommandLibrary::load(empty); // the built-in commands
    // The identifier is random, so the file differs from run to run. The comparison still holds
    // because both stores are given this same library object.
    library.entries[QUuid::createUuid()] = {QString::fromUtf8("Café ☕"),
                                            "echo \"ok\" \\ done",
                                            QString::fromUtf8("make café"),
                                            std::nullopt,
                                            {}};
    library.selected[2] = library.entries.begin()->first;
    const QJsonObject lookalike{{"data", "AAAA"}};

    const QString viaTables = dir.filePath("tables/settings.json");
    const QString viaBytes = dir.filePath("bytes/settings.json");
    {
        JsonPreferencesStore store(viaTables);
        ASSERT_FALSE(Assignment::save(assignments, store));
        ASSERT_FALSE(KeyBinding::save(bindings, store));
        ASSERT_FALSE(library.save(store));
        ASSERT_FALSE(store.setTable("lookalike", lookalike));
        ASSERT_FALSE(store.setTable("list", QJsonArray{1, "two", QJsonObject{}}));
    }
    {
        JsonPreferencesStore store(viaBytes);
        ASSERT_FALSE(store.setObject("snapApps", Assignment::encode(assignments)));
        ASSERT_FALSE(store.setObject(KeyBinding::storeKey, KeyBinding::encode(bindings)));
        ASSERT_FALSE(store.setObject(CommandLibrary::storeKey, library.encode()));
        ASSERT_FALSE(
            store.setObject("lookalike", QJsonDocument(lookalike).toJson(QJsonDocument::Compact)));
        ASSERT_FALSE(store.setObject("list", QByteArray(R"([1,"two",{}])")));
    }
    const QByteArray file = readAll(viaTables);
    EXPECT_EQ(file, readAll(viaBytes));
    // Handing the table over as a JSON value does not bypass the wrapping rule: this one would be
    // mistaken for wrapped bytes, so it is stored as base64 all the same.
    EXPECT_TRUE(file.contains("\"lookalike\": {\n        \"data\": \"eyJkYXRhIjoiQUFBQSJ9\"\n"))
        << file.toStdString();

    // Read back, as tables and as their bytes, they are what was saved.
    const JsonPreferencesStore reopened(viaTables);
    EXPECT_EQ(reopened.table("snapApps"), QJsonValue(Assignment::toJson(assignments)));
    EXPECT_EQ(reopened.data("snapApps"), Assignment::encode(assignments));
    EXPECT_EQ(reopened.table("lookalike"), QJsonValue(lookalike));
    EXPECT_EQ(Assignment::load(reopened), assignments);
    EXPECT_EQ(KeyBinding::load(reopened), bindings);
    // Loading the command library takes a store it may write to, so the const one above cannot be
    // passed.
    JsonPreferencesStore writable(viaTables);
    EXPECT_EQ(CommandLibrary::load(writable), library);
    EXPECT_EQ(reopened.table("absent"), std::nullopt);
    EXPECT_EQ(reopened.table("list"), QJsonValue(QJsonArray{1, "two", QJsonObject{}}));
}

// The file as people see it and earlier versions wrote it, for a small set of settings.
TEST_F(JsonStore, SettingsTablesAreWrittenAsThisFile) {
    {
        JsonPreferencesStore store(path());
        ASSERT_FALSE(Assignment::save({{2,
                                        {QUrl("file:///usr/share/applications/calc.desktop"),
                                         "calc.desktop",
                                         true,
                                         QString::fromUtf8("Rechner"),
                                         {}}}},
                                      store));
        ASSERT_FALSE(KeyBinding::save(
            {{1, {Hotkey::custom, Hotkey::Chord{45, 0x100000, QString::fromUtf8("⌘N")}, {}}}},
            store));
        ASSERT_FALSE(store.setObject("threshold", 0.35));
    }
    // The whole text is compared, so indentation, key order and the final newline are all fixed by
    // this test. Keys come out sorted whatever the order of saving: "snapApps" was saved first but
    // follows "hotkeys". The flags 0x100000 appear in decimal as 1048576.
    EXPECT_EQ(QString::fromUtf8(readAll(path())).toStdString(), QString::fromUtf8(R"({
    "hotkeys": {
        "1": {
            "custom": {
                "flags": 1048576,
                "key": 45,
                "label": "⌘N"
            },
            "shortcut": "Custom"
        }
    },
    "snapApps": {
        "2": {
            "bundleID": "calc.desktop",
            "maximize": true,
            "name": "Rechner",
            "url": "file:///usr/share/applications/calc.desktop"
        }
    },
    "threshold": 0.35
}
)")
                                                                    .toStdString());
}

TEST(JsonStorePath, FollowsXdgConfigHomeAndIgnoresARelativeOne) {
    test::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(JsonPreferencesStore::defaultPath(), "/tmp/somewhere/kestrola/settings.json");
    // The XDG base directory specification has relative paths in this variable ignored, so the
    // path falls back to .config in the home folder instead of depending on the current directory.
    environment.set("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(JsonPreferencesStore::defaultPath(),
              QDir::homePath() + "/.config/kestrola/settings.json");
}

} // namespace
} // namespace kestrola
