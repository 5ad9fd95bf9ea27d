/*
 * Runs real scripts through ShellCommand::run and checks what they leave behind, then checks on
 * its own how shellFor picks a shell. The CommandRun fixture points HOME at a fresh temporary
 * folder; scripts write files there by relative name, since they start in HOME, and readBack reads
 * them after run has waited for the end. The shellFor tests need no fixture: one passes in a
 * predicate that says what is runnable, the other uses real files.
 */
#include "actions/ShellCommand.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <set>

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
                             const QString& shell = ShellCommand::fallbackShell) {
        // waitFor runs an event loop until the coroutine ends, so the tests can stay plain
        // functions.
        return QCoro::waitFor(ShellCommand::run(script, shell));
    }
    QString readBack(const QString& name) const {
        QFile file(home.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            // A marker rather than an empty string, so a file the script never wrote is not taken
            // for one it left empty.
            return QStringLiteral("<missing>");
        }
        // Drops the newline that echo adds, but also any other blanks at either end, so a test
        // can't check those through this method.
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    // Declared before environment and so destroyed after it: HOME is put back before the folder it
    // named is removed.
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

// $$ is the process ID of the shell itself, so the links show where the shell's streams go. Those
// of readlink would not do, as its output is captured by $(...).
TEST_F(CommandRun, StartsInTheHomeFolderWithTheStandardStreamsOnTheNullDevice) {
    // Each link is read before its file is opened: a shell may open the redirection in itself.
    const auto result =
        run(QStringLiteral("pwd > where; for fd in 0 1 2; do link=$(readlink /proc/$$/fd/$fd); "
                           "echo \"$link\" > stream$fd; done; echo hi"));
    EXPECT_EQ(result.status, 0);
    // Symbolic links are resolved, so a temporary folder reached through a link is compared by its
    // real path.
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
    // Closed before it is run: the bytes are flushed here, and Linux refuses to execute a file
    // that is still open for writing.
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A shell that can't find a command exits with 127, so 42 shows that the tool was found and
    // ran.
    EXPECT_EQ(run(QStringLiteral("kestrola-test-tool")).status, 42);
}

TEST_F(CommandRun, WithoutAPathTheSystemFoldersFollow) {
    environment.unset("PATH");
    EXPECT_EQ(run(QStringLiteral("echo \"$PATH\" > path")).status, 0);
    EXPECT_EQ(readBack("path"), home.path() + "/.local/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST_F(CommandRun, PassesTheScriptAsOneArgumentUnchanged) {
    // The double space, the unexpanded $HOME and the quoted "; exit 9" survive only if nothing
    // splits or re-reads the script. printf reuses %s for each of its three arguments, which is
    // why they come out joined with nothing between them.
    const QString script = QStringLiteral("printf '%s' \"a  b\" '$HOME' \"; exit 9\" > args");
    EXPECT_EQ(run(script).status, 0);
    EXPECT_EQ(readBack("args"), "a  b$HOME; exit 9");
}

TEST_F(CommandRun, ASignalGivesTheShellStyleStatus) {
    // The shell kills itself, so it ends by a signal and has no exit code of its own: KILL (9)
    // gives 137, TERM (15) gives 143.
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
    const QString a = QStringLiteral("touch a; i=0; while [ $i -lt 500 ]; do [ -e b ] && exit 5; "
                                     "sleep 0.02; i=$((i + 1)); done; exit 99");
    const QString b = QStringLiteral("touch b; i=0; while [ $i -lt 500 ]; do [ -e a ] && exit 6; "
                                     "sleep 0.02; i=$((i + 1)); done; exit 99");
    // The captures live in this lambda object, not in the coroutine frame, so the object must
    // outlive the task. It does, as waitFor returns before both goes out of scope.
    auto both = [&]() -> QCoro::Task<std::pair<int, int>> {
        // A QCoro::Task starts when it is called, not when it is awaited, so both scripts are
        // under way before the first co_await. Awaiting first before calling run for second would
        // leave a waiting for a mark that never comes.
        auto first = ShellCommand::run(a, ShellCommand::fallbackShell);
        auto second = ShellCommand::run(b, ShellCommand::fallbackShell);
        const auto x = co_await first;
        const auto y = co_await second;
        co_return std::pair{x.status, y.status};
    };
    EXPECT_EQ(QCoro::waitFor(both()), (std::pair{5, 6}));
}

TEST_F(CommandRun, RunsWithTheShellItIsGiven) {
    // $0 of a `-c` script is the shell that runs it.
    for (const QString& shell : {QStringLiteral("/bin/sh"), QStringLiteral("/bin/bash")}) {
        SCOPED_TRACE(shell.toStdString());
        EXPECT_EQ(run(QStringLiteral("echo \"$0\" > shell"), shell).status, 0);
        EXPECT_EQ(readBack("shell"), shell);
    }
}

TEST(CommandShell, ThePosixFamilyLoginShellOrElseTheSystemShell) {
    // The predicate below accepts these paths alone, so the result doesn't depend on the machine.
    // Shells such as fish are listed to show that being runnable is not enough, and the bare
    // "bash" to show that a relative path is refused even then. /bin/zsh is left out on purpose:
    // only /usr/bin/zsh counts as installed.
    const std::set<QString> installed = {
        "/bin/sh",  "/bin/dash",      "/bin/bash",         "/usr/bin/bash",        "/usr/bin/zsh",
        "/bin/ksh", "/usr/bin/ksh93", "/bin/mksh",         "/opt/shells/bin/bash", "/usr/bin/fish",
        "/bin/csh", "/bin/tcsh",      "/usr/sbin/nologin", "/bin/false",           "/usr/bin/bash5",
        "bash"};
    const auto runnable = [&](const QString& path) { return installed.count(path) != 0; };
    struct Case {
        const char* login;
        const char* used;
    };
    const Case cases[] = {
        // The POSIX family, wherever it is installed.
        {"/bin/sh", "/bin/sh"},
        {"/bin/dash", "/bin/dash"},
        {"/bin/bash", "/bin/bash"},
        {"/usr/bin/bash", "/usr/bin/bash"},
        {"/usr/bin/zsh", "/usr/bin/zsh"},
        {"/bin/ksh", "/bin/ksh"},
        {"/usr/bin/ksh93", "/usr/bin/ksh93"},
        {"/bin/mksh", "/bin/mksh"},
        {"/opt/shells/bin/bash", "/opt/shells/bin/bash"},
        // Shells of other languages, and entries that are no shell at all.
        {"/usr/bin/fish", "/bin/sh"},
        {"/bin/csh", "/bin/sh"},
        {"/bin/tcsh", "/bin/sh"},
        {"/usr/sbin/nologin", "/bin/sh"},
        {"/bin/false", "/bin/sh"},
        {"/usr/bin/bash5", "/bin/sh"},
        // Empty, relative, a folder's name, or a POSIX shell that is not installed.
        {"", "/bin/sh"},
        {"bash", "/bin/sh"},
        {"/bin/", "/bin/sh"},
        {"/bin/zsh", "/bin/sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(ShellCommand::shellFor(QString::fromUtf8(c.login), runnable),
                  QString::fromUtf8(c.used));
    }
}

TEST(CommandShell, OnlyAnExecutableFileIsRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plain(folder.filePath("bash"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A folder normally has its execute bits set, so a check of permissions alone would accept
    // this one.
    ASSERT_TRUE(QDir(folder.path()).mkdir("zsh"));
    EXPECT_EQ(ShellCommand::shellFor(folder.filePath("bash")), "/bin/sh") << "not executable";
    EXPECT_EQ(ShellCommand::shellFor(folder.filePath("zsh")), "/bin/sh") << "a folder";
    // The path stays the same between the two checks of bash and only the permission changes, so
    // the execute bit decides the answer.
    plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ShellCommand::shellFor(folder.filePath("bash")), folder.filePath("bash"));
}

} // namespace
} // namespace kestrola
