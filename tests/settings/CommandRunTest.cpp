/*
 * Runs short scripts through a shell and checks the exit status, or the error text when the shell
 * cannot be started. The fixture points HOME at a temporary folder, the scripts leave files there,
 * and the tests read them back once the awaited result has arrived. HOME and PATH belong to the
 * whole process, so both are saved before each test and put back after it.
 */
#include "settings/CommandLibrary.h"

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
        previousHome = qgetenv("HOME");
        previousPath = qgetenv("PATH");
        qputenv("HOME", QFile::encodeName(home.path()));
    }
    void TearDown() override {
        qputenv("HOME", previousHome);
        qputenv("PATH", previousPath);
    }
    // Keeps the event loop going until the task has finished, so the script's files are complete
    // when readBack looks at them.
    CommandLibrary::RunResult run(const QString& script,
                                  const QString& shell = QStringLiteral("/bin/zsh")) {
        return QCoro::waitFor(CommandLibrary::run(script, shell));
    }
    // The marker text tells a file that was never written from an empty one. Trimming removes the
    // line end that echo adds.
    QString readBack(const QString& name) const {
        QFile file(home.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("<missing>");
        }
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    QTemporaryDir home;
    QByteArray previousHome;
    QByteArray previousPath;
};

TEST_F(CommandRun, GivesTheExitStatus) {
    const CommandLibrary::RunResult three = run(QStringLiteral("exit 3"));
    EXPECT_TRUE(three.started());
    EXPECT_EQ(three.status, 3);
    EXPECT_EQ(run(QStringLiteral("echo hi")).status, 0);
    EXPECT_EQ(run(QStringLiteral("false")).status, 1);
}

TEST_F(CommandRun, StartsInTheHomeFolderWithNothingOnTheStandardStreams) {
    // The test -t 1 succeeds on a terminal, so the file with "ok" appears only if standard output
    // is something else.
    const auto result = run(QStringLiteral("pwd > where; read -r line; echo $? > stdin-status; "
                                           "[ -t 1 ] || echo ok > stdout-not-terminal; echo hi"));
    EXPECT_EQ(result.status, 0);
    // The temporary folder may be reached through a symbolic link, so the resolved path is
    // compared.
    EXPECT_EQ(readBack("where"), QDir(home.path()).canonicalPath());
    // Reading from the null device ends at once with end of file.
    EXPECT_EQ(readBack("stdin-status"), "1");
    EXPECT_EQ(readBack("stdout-not-terminal"), "ok");
}

TEST_F(CommandRun, PutsTheUsersProgramFoldersFirstInPath) {
    qputenv("PATH", "/usr/bin:/bin");
    EXPECT_EQ(run(QStringLiteral("echo \"$PATH\" > path")).status, 0);
    EXPECT_EQ(readBack("path"), home.path() + "/.local/bin:/usr/local/bin:/usr/bin:/bin");

    // The user's own tools are found by name.
    QDir(home.path()).mkpath(".local/bin");
    QFile tool(home.filePath(".local/bin/kestrola-test-tool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nexit 42\n");
    tool.close();
    // Without the execute permission the shell could not run the tool by its name.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(run(QStringLiteral("kestrola-test-tool")).status, 42);
}

// An unset PATH gives the same result as "/usr/bin:/bin" did above.
TEST_F(CommandRun, WithoutAPathTheSystemFoldersFollow) {
    qunsetenv("PATH");
    EXPECT_EQ(run(QStringLiteral("echo \"$PATH\" > path")).status, 0);
    EXPECT_EQ(readBack("path"), home.path() + "/.local/bin:/usr/local/bin:/usr/bin:/bin");
}

// Splitting the text again would lose the double space or run "exit 9"; here that is mere data, so
// the status is 0.
TEST_F(CommandRun, PassesTheScriptAsOneArgumentUnchanged) {
    const QString script = QStringLiteral("printf '%s' \"a  b\" '$HOME' \"; exit 9\" > args");
    EXPECT_EQ(run(script).status, 0);
    EXPECT_EQ(readBack("args"), "a  b$HOME; exit 9");
}

// A signal n is reported as 128 + n, here 137 and 143.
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
    // Each waits for the other's mark, so running them one after the other would never end.
    const QString a = QStringLiteral("touch a; while [ ! -e b ]; do sleep 0.02; done; exit 5");
    const QString b = QStringLiteral("touch b; while [ ! -e a ]; do sleep 0.02; done; exit 6");
    // Both calls come before the first co_await, so each has to start its process when called.
    auto both = [&]() -> QCoro::Task<std::pair<int, int>> {
        auto first = CommandLibrary::run(a);
        auto second = CommandLibrary::run(b);
        const auto x = co_await first;
        const auto y = co_await second;
        co_return std::pair{x.status, y.status};
    };
    EXPECT_EQ(QCoro::waitFor(both()), (std::pair{5, 6}));
}

} // namespace
} // namespace kestrola
