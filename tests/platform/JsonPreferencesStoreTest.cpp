#include "platform/linux/JsonPreferencesStore.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrola {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class JsonStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("kestrola/settings.json"); }
    QStringList filesBeside() const {
        return QDir(dir.filePath("kestrola")).entryList(QDir::Files | QDir::Hidden);
    }
    QTemporaryDir dir;
};

TEST_F(JsonStore, EveryTypeReadsBackAsItselfInANewProcessView) {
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
    const JsonPreferencesStore reopened(path());
    EXPECT_FALSE(reopened.loadProblem());
    for (const auto& [key, value] : values) {
        EXPECT_EQ(reopened.object(key), value) << key.toStdString();
    }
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
        store.setObject("a", std::nullopt);
        EXPECT_FALSE(store.object("a"));
    }
    const JsonPreferencesStore reopened(path());
    EXPECT_FALSE(reopened.object("a"));
    EXPECT_EQ(reopened.object("b"), PreferenceValue(true));
}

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
    ASSERT_EQ(::link(QFile::encodeName(path()).constData(), QFile::encodeName(earlier).constData()),
              0);
    const QByteArray first = readAll(path());

    ASSERT_FALSE(store.setObject("a", QStringLiteral("second")));
    EXPECT_EQ(readAll(earlier), first);
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object().value("a").toString(), "second");
    EXPECT_EQ(filesBeside(), QStringList{"settings.json"});
}

TEST_F(JsonStore, AWriteThatCannotBeMadeSaysSoAndKeepsTheValueForThisRun) {
    // The settings folder's place is taken by a file, so nothing can be created there.
    writeAll(dir.filePath("kestrola"), "not a folder");
    JsonPreferencesStore store(path());
    const std::optional<QString> problem = store.setObject("a", true);
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->contains('\n'));
    EXPECT_TRUE(problem->contains(dir.filePath("kestrola")));
    EXPECT_EQ(store.object("a"), PreferenceValue(true));
    EXPECT_EQ(readAll(dir.filePath("kestrola")), "not a folder");
}

TEST_F(JsonStore, AnUnreadableFileGivesDefaultsAndIsKeptAsideBeforeTheFirstWrite) {
    for (const QByteArray& bad : {QByteArray("{\"threshold\": 0.4,"), QByteArray("[1, 2]"),
                                  QByteArray("\xff\xfe garbage")}) {
        QDir(dir.filePath("kestrola")).removeRecursively();
        QDir().mkpath(dir.filePath("kestrola"));
        writeAll(path(), bad);

        JsonPreferencesStore store(path());
        EXPECT_TRUE(store.loadProblem());
        EXPECT_FALSE(store.object("threshold"));
        EXPECT_EQ(readAll(path()), bad) << "reading alone must not touch the file";

        ASSERT_FALSE(store.setObject("threshold", 0.5));
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        EXPECT_EQ(readAll(store.keptAsidePath()), bad);
        EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));
        EXPECT_EQ(filesBeside().size(), 2);
    }
}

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
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.resize(17 * 1024 * 1024);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath("kestrola")).removeRecursively();
        QDir().mkpath(dir.filePath("kestrola"));
        ASSERT_TRUE(c.make(path()));

        auto opening = std::async(std::launch::async,
                                  [&] { return std::make_unique<JsonPreferencesStore>(path()); });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            QFile writer(path()); // releases a reader blocked on the FIFO
            writer.open(QIODevice::WriteOnly);
            opening.wait();
            FAIL() << "reading the settings blocked";
        }
        std::unique_ptr<JsonPreferencesStore> store = opening.get();
        EXPECT_TRUE(store->loadProblem());
        EXPECT_FALSE(store->object("threshold"));

        ASSERT_FALSE(store->setObject("threshold", 0.5));
        EXPECT_FALSE(store->keptAsidePath().isEmpty());
        EXPECT_EQ(JsonPreferencesStore(path()).object("threshold"), PreferenceValue(0.5));
    }
}

TEST_F(JsonStore, TwoUnreadableFilesInARowAreBothKept) {
    QDir().mkpath(dir.filePath("kestrola"));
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
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"one{", "two{"}));
}

TEST_F(JsonStore, MembersOfOtherFormsReadAsAbsentAndSurviveWrites) {
    QDir().mkpath(dir.filePath("kestrola"));
    writeAll(path(), R"({"list":[1,2],"nothing":null,"badData":{"data":"!!"},"n":2})");
    JsonPreferencesStore store(path());
    EXPECT_FALSE(store.loadProblem());
    EXPECT_FALSE(store.object("list"));
    EXPECT_FALSE(store.object("nothing"));
    EXPECT_FALSE(store.object("badData"));
    EXPECT_EQ(store.object("n"), PreferenceValue(2.0));
    ASSERT_FALSE(store.setObject("added", true));
    const QJsonObject written = QJsonDocument::fromJson(readAll(path())).object();
    EXPECT_EQ(written.keys(), (QStringList{"added", "badData", "list", "n", "nothing"}));
}

TEST(JsonStorePath, FollowsXdgConfigHomeAndIgnoresARelativeOne) {
    test::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(JsonPreferencesStore::defaultPath(), "/tmp/somewhere/kestrola/settings.json");
    environment.set("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(JsonPreferencesStore::defaultPath(),
              QDir::homePath() + "/.config/kestrola/settings.json");
}

} // namespace
} // namespace kestrola
