#include "platform/linux/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

const QString alreadyRunning = QStringLiteral("Kestrola is already running.");

TEST(InstanceLock, ASecondInstanceIsToldThatKestrolaIsRunning) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run/kestrola.lock");
    InstanceLock first(path);
    EXPECT_FALSE(first.acquire());
    EXPECT_FALSE(first.acquire()) << "acquiring again while holding it is fine";

    InstanceLock second(path);
    EXPECT_EQ(second.acquire(), alreadyRunning);
    EXPECT_TRUE(second.heldByAnother());
    EXPECT_FALSE(first.heldByAnother());

    first.release();
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.heldByAnother());
}

// Runs `body` in a child process and answers its exit code.
template <typename Body> int inChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(InstanceLock, ALockLeftByADeadProcessIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrola.lock");
    // Dies holding the lock, as a crashed instance would.
    ASSERT_EQ(inChild([&] {
                  InstanceLock lock(path);
                  return lock.acquire() ? 1 : 0;
              }),
              0);
    InstanceLock next(path);
    EXPECT_FALSE(next.acquire());
}

TEST(InstanceLock, ALiveHolderInAnotherProcessRefusesAndWhatTheFileSaysDoesNot) {
    // Whatever a crash or another program left in the file, only a live holder counts.
    for (const QByteArray& content :
         {QByteArray(), QByteArray("garbage\n"), QByteArray("\0\0\xff", 3),
          QByteArray("99999999\nkestrola\nhost\n")}) {
        SCOPED_TRACE(content.toHex().toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrola.lock");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        InstanceLock lock(path);
        ASSERT_EQ(lock.acquire(), std::nullopt);
        EXPECT_EQ(inChild([&] {
                      InstanceLock other(path);
                      return other.acquire() == alreadyRunning ? 0 : 1;
                  }),
                  0)
            << "another process must see the lock held";
        lock.release();
        EXPECT_EQ(inChild([&] {
                      InstanceLock other(path);
                      return other.acquire() ? 1 : 0;
                  }),
                  0);
    }
}

TEST(InstanceLock, WhatIsNoLockFileGivesAOneLineReason) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder/kestrola.lock"));
    ASSERT_TRUE(QFile::link(dir.filePath("taken"), dir.filePath("kestrola.lock")));
    struct Case {
        const char* path;
        const char* says;
    };
    for (const Case& c : {Case{"taken/kestrola.lock", "cannot create the folder"},
                          Case{"folder/kestrola.lock", "is a folder; remove it"},
                          Case{"kestrola.lock", "is a symbolic link; remove it"}}) {
        SCOPED_TRACE(c.path);
        InstanceLock lock(dir.filePath(QString::fromLatin1(c.path)));
        const std::optional<QString> reason = lock.acquire();
        ASSERT_TRUE(reason);
        EXPECT_FALSE(lock.heldByAnother());
        EXPECT_TRUE(reason->contains(QString::fromLatin1(c.says))) << reason->toStdString();
        EXPECT_FALSE(reason->contains('\n'));
    }
}

// Places under a temporary root, standing in for /run/user and /tmp.
struct Roots {
    Roots() {
        QDir(dir.path()).mkpath(QStringLiteral("run/user"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    }
    InstanceLock::Places places(const QString& runtimeDir = {}) const {
        InstanceLock::Places p;
        p.runtimeDir = runtimeDir;
        p.userRunRoot = dir.filePath(QStringLiteral("run/user"));
        p.tmpRoot = dir.filePath(QStringLiteral("tmp"));
        p.uid = ::getuid();
        return p;
    }
    QString sessionRuntime() const {
        return dir.filePath(QStringLiteral("run/user/") + QString::number(::getuid()));
    }
    QString ownTmp() const {
        return dir.filePath(QStringLiteral("tmp/kestrola-") + QString::number(::getuid()));
    }
    QTemporaryDir dir;
};

TEST(InstanceLock, EveryStartOfTheUserFindsTheSameFolder) {
    Roots roots;
    // Without a session runtime folder: the private folder in /tmp, made on first use, whatever
    // TMPDIR or the configuration folder say.
    const InstanceLock::Folder bare = InstanceLock::userFolder(roots.places());
    EXPECT_EQ(bare.path, roots.ownTmp());
    EXPECT_EQ(bare.problem, std::nullopt);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(bare.path).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(InstanceLock::userFolder(roots.places(roots.dir.filePath("missing"))).path,
              roots.ownTmp());

    // With the session's runtime folder, a start with XDG_RUNTIME_DIR and one from a shell
    // without it agree.
    ASSERT_TRUE(QDir().mkpath(roots.sessionRuntime()));
    EXPECT_EQ(InstanceLock::userFolder(roots.places(roots.sessionRuntime())).path,
              roots.sessionRuntime());
    EXPECT_EQ(InstanceLock::userFolder(roots.places()).path, roots.sessionRuntime());

    // A runtime folder named by the environment wins.
    const QString other = roots.dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_EQ(InstanceLock::userFolder(roots.places(other)).path, other);
}

TEST(InstanceLock, ALockInTheDefaultFolderSeesAnInstanceStartedWithoutTheVariable) {
    Roots roots;
    ASSERT_TRUE(QDir().mkpath(roots.sessionRuntime()));
    const auto lockIn = [](const InstanceLock::Folder& f) {
        return f.path + QLatin1Char('/') + QLatin1String(InstanceLock::fileName);
    };
    InstanceLock withVariable(
        lockIn(InstanceLock::userFolder(roots.places(roots.sessionRuntime()))));
    ASSERT_EQ(withVariable.acquire(), std::nullopt);
    InstanceLock without(lockIn(InstanceLock::userFolder(roots.places())));
    EXPECT_EQ(without.acquire(), alreadyRunning);
}

TEST(InstanceLock, AFolderInTmpThatIsNotPrivatelyOursIsRefused) {
    Roots roots;
    // A link planted where the folder goes, pointing at a folder of the planter's choice.
    const QString target = roots.dir.filePath("planted");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, roots.ownTmp()));
    const InstanceLock::Folder linked = InstanceLock::userFolder(roots.places());
    ASSERT_TRUE(linked.problem);
    EXPECT_TRUE(linked.problem->contains("it is not a folder")) << linked.problem->toStdString();
    QFile::remove(roots.ownTmp());

    // Someone else's folder (a uid that is not ours stands in for them).
    InstanceLock::Places foreign = roots.places();
    foreign.uid = ::getuid() + 1;
    const QString theirs =
        foreign.tmpRoot + QStringLiteral("/kestrola-") + QString::number(foreign.uid);
    ASSERT_TRUE(QDir().mkpath(theirs));
    const InstanceLock::Folder refused = InstanceLock::userFolder(foreign);
    ASSERT_TRUE(refused.problem);
    EXPECT_TRUE(refused.problem->contains("another user owns it"))
        << refused.problem->toStdString();
    // And a /run/user folder that is not ours is passed over.
    ASSERT_TRUE(
        QDir().mkpath(foreign.userRunRoot + QLatin1Char('/') + QString::number(foreign.uid)));
    EXPECT_EQ(InstanceLock::userFolder(foreign).path, theirs);

    // A folder of ours that others may enter is made private.
    ASSERT_TRUE(QDir().mkpath(roots.ownTmp()));
    ASSERT_EQ(::chmod(QFile::encodeName(roots.ownTmp()).constData(), 0777), 0);
    EXPECT_EQ(InstanceLock::userFolder(roots.places()).problem, std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(roots.ownTmp()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace kestrola
