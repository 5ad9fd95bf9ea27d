#include "platform/linux/InstanceLock.h"

#include "ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

TEST(InstanceLock, ASecondInstanceIsToldThatKestrolaIsRunning) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run/kestrola.lock");
    InstanceLock first(path);
    EXPECT_FALSE(first.acquire());
    EXPECT_FALSE(first.acquire()) << "acquiring again while holding it is fine";

    InstanceLock second(path);
    EXPECT_EQ(second.acquire(), QStringLiteral("Kestrola is already running."));

    first.release();
    EXPECT_FALSE(second.acquire());
}

TEST(InstanceLock, ALockLeftByADeadProcessIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrola.lock");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies holding the lock, as a crashed instance would.
        InstanceLock lock(path);
        _exit(lock.acquire() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    InstanceLock next(path);
    EXPECT_FALSE(next.acquire());
}

TEST(InstanceLock, AFolderThatCannotBeMadeGivesAOneLineReason) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InstanceLock lock(dir.filePath("taken/kestrola.lock"));
    const std::optional<QString> reason = lock.acquire();
    ASSERT_TRUE(reason);
    EXPECT_NE(*reason, QStringLiteral("Kestrola is already running."));
    EXPECT_FALSE(reason->contains('\n'));
}

TEST(InstanceLock, LivesInTheRuntimeFolderWhenThereIsOne) {
    QTemporaryDir runtime;
    test::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(InstanceLock::defaultPath(), runtime.filePath("kestrola.lock"));
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.filePath("missing")));
    EXPECT_TRUE(InstanceLock::defaultPath().endsWith("/kestrola/kestrola.lock"));
}

} // namespace
} // namespace kestrola
