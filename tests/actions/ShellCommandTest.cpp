#include "actions/ShellCommand.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace kestrola {
namespace {

// Runs each script with HOME in a fresh folder, so the scripts can leave their evidence there.
class CommandRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        environment.set("HOME", QFile::encodeName(home.path()));
    }
    ShellCommand::Result run(const QString& script,
                             const QString& shell = QStringLiteral("/bin/zsh")) {
        return QCoro::waitFor(ShellCommand::run(script, shell));
    }
    QString readBack(const QString& name) const {
        QFile file(home.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("<missing>");
        }
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    QTemporaryDir home;
    test::ScopedEnvironment environment; // HOME and PATH come back after each test
};

TEST_F(CommandRun, GivesTheExitStatus) {
    const ShellCommand::Result three = run(QStringLiteral("exit 3"));
    EXPECT_TRUE(three.started());
    EXPECT_EQ(three.status, 3);
    EXPECT_EQ(run(QStringLiteral("echo hi")).status, 0);
    EXPECT_EQ(run(QStringLiteral("false")).status, 1);
}

TEST_F(CommandRun, StartsInTheHomeFolderWithTheStandardStreamsOnTheNullDevice) {
    const auto result = run(QStringLiteral("pwd > where; for fd in 0 1 2; do "
                                           "readlink /proc/$$/fd/$fd > stream$fd; done; echo hi"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readBack("where"), QDir(home.path()).canonicalPath());
    for (const char* stream : {"stream0", "stream1", "stream2"}) {
        EXPECT_EQ(readBack(stream), "/dev/null") << stream;
    }
}

TEST_F(CommandRun, PutsTheUsersProgramFoldersFirstInPath) {
    environment.set("PATH", "/usr/bin:/bin");
    EXPECT_EQ(run(QStringLiteral("echo \"$PATH\" > path")).status, 0);
    EXPECT_EQ(readBack("path"), home.path() + "/.local/bin:/usr/local/bin:/usr/bin:/bin");

    // The user's own tools are found by name.
    QDir(home.path()).mkpath(".local/bin");
    QFile tool(home.filePath(".local/bin/kestrola-test-tool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nexit 42\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(run(QStringLiteral("kestrola-test-tool")).status, 42);
}

TEST_F(CommandRun, WithoutAPathTheSystemFoldersFollow) {
    environment.unset("PATH");
    EXPECT_EQ(run(QStringLiteral("echo \"$PATH\" > path")).status, 0);
    EXPECT_EQ(readBack("path"), home.path() + "/.local/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST_F(CommandRun, PassesTheScriptAsOneArgumentUnchanged) {
    const QString script = QStringLiteral("printf '%s' \"a  b\" '$HOME' \"; exit 9\" > args");
    EXPECT_EQ(run(script).status, 0);
    EXPECT_EQ(readBack("args"), "a  b$HOME; exit 9");
}

TEST_F(CommandRun, ASignalGivesTheShellStyleStatus) {
    EXPECT_EQ(run(QStringLiteral("kill -KILL $$")).status, 128 + 9);
    EXPECT_EQ(run(QStringLiteral("kill -TERM $$")).status, 128 + 15);
}

TEST_F(CommandRun, AMissingShellIsAnErrorWithAReadableText) {
    const auto result = run(QStringLiteral("exit 0"), home.filePath("no-such-shell"));
    EXPECT_FALSE(result.started());
    EXPECT_EQ(result.error, "The shell " + home.filePath("no-such-shell") + " is not installed.");
}

TEST_F(CommandRun, ScriptsRunAtTheSameTime) {
    // Each waits for the other's mark, so one after the other the first would give up (99).
    const QString a = QStringLiteral(
        "touch a; for i in {1..500}; do [ -e b ] && exit 5; sleep 0.02; done; exit 99");
    const QString b = QStringLiteral(
        "touch b; for i in {1..500}; do [ -e a ] && exit 6; sleep 0.02; done; exit 99");
    auto both = [&]() -> QCoro::Task<std::pair<int, int>> {
        auto first = ShellCommand::run(a);
        auto second = ShellCommand::run(b);
        const auto x = co_await first;
        const auto y = co_await second;
        co_return std::pair{x.status, y.status};
    };
    EXPECT_EQ(QCoro::waitFor(both()), (std::pair{5, 6}));
}

} // namespace
} // namespace kestrola
