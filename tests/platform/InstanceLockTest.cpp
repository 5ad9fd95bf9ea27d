/*
 * Checks that one user gets one running instance: a lock can be held once, a refusal carries a
 * one-line reason, and different starts of the same user settle on the same folder. Cases build a
 * temporary tree in place of the system folders, stage what may already be there, ask userFolder()
 * for the folder and then take the lock in it. Where a second process matters, a forked child
 * tries the lock and reports through its exit code. The last cases tie the folder choice to the
 * socket that lies beside the lock, whose path has a length limit.
 */
#include "platform/linux/InstanceLock.h"

#include "platform/linux/InstanceChannel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

const QString alreadyRunning = QStringLiteral("Kestrola is already running.");

// acquire() answers an empty optional when the lock is taken and a reason when it is not, so
// EXPECT_FALSE means success here. Both objects live in one process, so the lock must tell two
// holders in the same process apart; one owned by the process as a whole, like a POSIX fcntl lock,
// would let the second in.
TEST(InstanceLock, ASecondInstanceIsToldThatKestrolaIsRunning) {
    QTemporaryDir dir;
    // The folder "run" does not exist yet, so acquire() has to create it before it can make the
    // lock file.
    const QString path = dir.filePath("run/kestrola.lock");
    InstanceLock first(path);
    EXPECT_FALSE(first.acquire());
    EXPECT_FALSE(first.acquire()) << "acquiring again while holding it is fine";

    InstanceLock second(path);
    EXPECT_EQ(second.acquire(), alreadyRunning);
    EXPECT_TRUE(second.heldByAnother());
    EXPECT_FALSE(first.heldByAnother());

    // The object that was refused tries again, which shows that neither the refusal nor
    // heldByAnother() sticks once the holder has let go.
    first.release();
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.heldByAnother());
}

// Runs `body` in a child process and answers its exit code.
template <typename Body> int inChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the destructors of the objects copied from the parent. A normal return would
        // run the child's copy of QTemporaryDir and delete the folder the parent is still testing
        // in. Failed expectations in the child would not reach the parent either, so the body has
        // to answer with a number.
        _exit(body());
    }
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all become -1. Exit statuses run
    // from 0 to 255, so -1 can never pass for the 0 that callers expect.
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
        // Hex keeps the trace readable, as the contents include zero bytes and a newline: the
        // three-byte case shows as 0000ff. That case passes its length explicitly because a zero
        // byte would otherwise end the string at once.
        SCOPED_TRACE(content.toHex().toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrola.lock");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        InstanceLock lock(path);
        ASSERT_EQ(lock.acquire(), std::nullopt);
        // The child builds its own InstanceLock on the path, as a separate start would, and does
        // not use the copy of `lock` it got from the fork.
        EXPECT_EQ(inChild([&] {
                      InstanceLock other(path);
                      return other.acquire() == alreadyRunning ? 0 : 1;
                  }),
                  0)
            << "another process must see the lock held";
        // The file is still there but has no holder now, so the same attempt must succeed.
        // Together the two children show that the refusal came from the holder and not from the
        // file.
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
    // The plain file serves twice: as a parent under which no folder can be created, and as the
    // target of the symbolic link named kestrola.lock. QFile::link takes the target first and the
    // name of the link second.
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
        // A lock that cannot be made is a different result from one that is held: acquire() gives
        // a reason in both cases, and only heldByAnother() tells them apart.
        EXPECT_FALSE(lock.heldByAnother());
        EXPECT_TRUE(reason->contains(QString::fromLatin1(c.says))) << reason->toStdString();
        EXPECT_FALSE(reason->contains('\n'));
    }
}

// Places under a temporary root, standing in for /run/user, /tmp and the home folder.
struct Roots {
    // Only the parents are made. The user's own entries below them are left out, so each test
    // decides whether they exist and what they are.
    Roots() {
        QDir(dir.path()).mkpath(QStringLiteral("run/user"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("home"));
    }
    // Empty strings stand for unset variables. The uid is the real one, so folders made by the
    // test count as the user's own; tests that need a foreign owner or another cache folder change
    // the returned copy.
    InstanceLock::Places places(const QString& runtimeDir = {}) const {
        InstanceLock::Places p;
        p.runtimeDir = runtimeDir;
        p.userRunRoot = dir.filePath(QStringLiteral("run/user"));
        p.tmpRoot = dir.filePath(QStringLiteral("tmp"));
        p.cacheHome = QString();
        p.home = dir.filePath(QStringLiteral("home"));
        p.uid = ::getuid();
        return p;
    }
    // Where the lock goes when the name in /tmp is taken and XDG_CACHE_HOME is unset.
    QString defaultCache() const { return dir.filePath(QStringLiteral("home/.cache/kestrola")); }
    // For uid 1000 this is run/user/1000 under the temporary root, and ownTmp() is
    // tmp/kestrola-1000.
    QString sessionRuntime() const {
        return dir.filePath(QStringLiteral("run/user/") + QString::number(::getuid()));
    }
    QString ownTmp() const {
        return dir.filePath(QStringLiteral("tmp/kestrola-") + QString::number(::getuid()));
    }
    QTemporaryDir dir;
};

// The order of the steps matters: the case without a runtime folder has to come first, because the
// session folder created further down takes precedence from then on.
TEST(InstanceLock, EveryStartOfTheUserFindsTheSameFolder) {
    Roots roots;
    // Without a session runtime folder: the private folder in /tmp, made on first use, whatever
    // TMPDIR or the configuration folder say.
    const InstanceLock::Folder bare = InstanceLock::userFolder(roots.places());
    EXPECT_EQ(bare.path, roots.ownTmp());
    EXPECT_EQ(bare.problem, std::nullopt);
    // lstat describes the entry itself, so a symbolic link to a folder would fail the S_ISDIR
    // check where stat would let it through.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(bare.path).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A runtime folder that is named but does not exist is passed over, with the same result as an
    // unset variable.
    EXPECT_EQ(InstanceLock::userFolder(roots.places(roots.dir.filePath("missing"))).path,
              roots.ownTmp());
    EXPECT_FALSE(QFileInfo::exists(roots.defaultCache()))
        << "the cache folder is only made when /tmp cannot be used";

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

TEST(InstanceLock, AFolderInTmpOfOursThatOthersMayEnterIsMadePrivate) {
    Roots roots;
    ASSERT_TRUE(QDir().mkpath(roots.ownTmp()));
    // The mode is set with chmod because the umask cuts down the mode of a folder made by mkpath.
    // The starting point is then 0777 on every machine, and the 0700 checked below must come from
    // userFolder().
    ASSERT_EQ(::chmod(QFile::encodeName(roots.ownTmp()).constData(), 0777), 0);
    const InstanceLock::Folder folder = InstanceLock::userFolder(roots.places());
    EXPECT_EQ(folder.path, roots.ownTmp());
    EXPECT_EQ(folder.problem, std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(roots.ownTmp()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Does not follow links, so a planted link is seen as a link. If the entry is missing the mode is
// 0, which is no folder and differs from the mode of any real entry, so the before and after
// comparison notices a removal.
struct stat lstatOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        info.st_mode = 0;
    }
    return info;
}

// A private folder of ours, as the lock needs: a real folder, not a link, mode 0700.
void expectPrivateFolder(const QString& path) {
    const struct stat info = lstatOf(path);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path.toStdString() << " is no folder";
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    EXPECT_EQ(info.st_uid, ::getuid()) << path.toStdString();
}

// Creates an empty file and empties one that exists; the parent folder must already be there.
bool makeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// What other users may leave where the folder in /tmp goes, before Kestrola ever made it.
struct Planting {
    const char* what;
    // Answers false when the staging itself failed, so that the test stops there and does not
    // judge the lock on a half-made scene.
    bool (*plant)(const Roots&);
    bool needsRoot; // only root can stage a folder that another user owns
};
const Planting plantings[] = {
    {"a link to a folder of theirs",
     [](const Roots& r) {
         const QString target = r.dir.filePath(QStringLiteral("planted"));
         return QDir().mkpath(target) &&
                ::chmod(QFile::encodeName(target).constData(), 0777) == 0 &&
                QFile::link(target, r.ownTmp());
     },
     false},
    {"a link to nothing",
     [](const Roots& r) {
         // The target is never created. Code that followed the link when creating something would
         // make "nowhere" appear, and the test looks for that at the end.
         return QFile::link(r.dir.filePath(QStringLiteral("nowhere")), r.ownTmp());
     },
     false},
    {"a plain file", [](const Roots& r) { return makeFile(r.ownTmp()); }, false},
    {"another user's folder",
     [](const Roots& r) {
         // The mode is open to everyone and root may enter any folder, so nothing but the owner
         // gives this one away. The offset of 4242 makes the owner differ from the current user:
         // for root it is uid 4242.
         const QByteArray native = QFile::encodeName(r.ownTmp());
         return QDir().mkpath(r.ownTmp()) && ::chmod(native.constData(), 0777) == 0 &&
                ::chown(native.constData(), ::getuid() + 4242, ::getgid() + 4242) == 0;
     },
     true},
};

TEST(InstanceLock, ANameInTmpTakenBySomeoneElseSendsTheLockToTheUsersCache) {
    std::vector<const char*> skipped;
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.what);
        // The effective id is tested because it decides whether chown to another user is allowed.
        // The case is noted and the loop goes on; skipping at once would leave the test before any
        // later case had run.
        if (planting.needsRoot && ::geteuid() != 0) {
            skipped.push_back(planting.what);
            continue;
        }
        Roots roots;
        ASSERT_TRUE(planting.plant(roots));
        // Taken before the first userFolder() call, so that a change of mode or owner made by
        // choosing the folder or by locking shows up in the comparison below.
        const struct stat planted = lstatOf(roots.ownTmp());

        const InstanceLock::Folder folder = InstanceLock::userFolder(roots.places());
        EXPECT_EQ(folder.problem, std::nullopt) << folder.problem.value_or(QString()).toStdString();
        EXPECT_EQ(folder.path, roots.defaultCache());
        expectPrivateFolder(roots.defaultCache());
        // ~/.cache did not exist either; the base directory rules have it made owner-only.
        expectPrivateFolder(QFileInfo(roots.defaultCache()).path());

        // This constructor takes the places and chooses the folder by itself; folder() must agree
        // with what userFolder() just answered. The cache folder exists by now, so this also
        // covers a later start that finds it already made.
        InstanceLock first(roots.places());
        ASSERT_EQ(first.acquire(), std::nullopt);
        EXPECT_EQ(first.folder(), roots.defaultCache());
        // Another start in the same situation finds the running instance.
        EXPECT_EQ(inChild([&] {
                      InstanceLock second(roots.places());
                      return second.acquire() == alreadyRunning && second.heldByAnother() &&
                                     second.folder() == roots.defaultCache()
                                 ? 0
                                 : 1;
                  }),
                  0);

        // What was planted is left as it was, and nothing went through a link into their folder.
        const struct stat after = lstatOf(roots.ownTmp());
        EXPECT_EQ(after.st_mode, planted.st_mode);
        EXPECT_EQ(after.st_uid, planted.st_uid);
        // Only the first case creates "planted". In the others the listing of a missing folder is
        // empty too, so the check holds there without proving anything.
        EXPECT_TRUE(
            QDir(roots.dir.filePath(QStringLiteral("planted")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty());
        EXPECT_FALSE(QFileInfo::exists(roots.dir.filePath(QStringLiteral("nowhere"))));
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "needs root to stage " << skipped.front();
    }
}

TEST(InstanceLock, TheCacheFolderIsXdgCacheHomeOnlyWhenThatIsAnAbsolutePath) {
    struct Case {
        const char* cacheHome; // "@" stands for the temporary root
        const char* expected;  // the same
    };
    // In the last row the path is tidied as text: "/." goes, "deeper/.." cancels out, and
    // @/xdg-cache is left for /kestrola to be added. "deeper" is never created, so the result
    // cannot depend on it being there.
    const Case cases[] = {
        {"", "@/home/.cache/kestrola"},
        {"relative/cache", "@/home/.cache/kestrola"},
        {"@/xdg-cache", "@/xdg-cache/kestrola"},
        {"@/xdg-cache/./deeper/../", "@/xdg-cache/kestrola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheHome);
        Roots roots;
        const auto resolve = [&](const char* text) {
            return QString::fromLatin1(text).replace(QLatin1Char('@'), roots.dir.path());
        };
        // A plain file under the name in /tmp rules that place out, which is what brings the cache
        // folder into play.
        ASSERT_TRUE(makeFile(roots.ownTmp()));
        InstanceLock::Places places = roots.places();
        places.cacheHome = resolve(c.cacheHome);
        const InstanceLock::Folder folder = InstanceLock::userFolder(places);
        EXPECT_EQ(folder.problem, std::nullopt) << folder.problem.value_or(QString()).toStdString();
        EXPECT_EQ(folder.path, resolve(c.expected));
        expectPrivateFolder(resolve(c.expected));
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("relative"))))
            << "a relative XDG_CACHE_HOME is ignored, not taken from the working folder";
    }

    // A cache folder of ours that others may enter is made private.
    Roots roots;
    ASSERT_TRUE(makeFile(roots.ownTmp()));
    ASSERT_TRUE(QDir().mkpath(roots.defaultCache()));
    ASSERT_EQ(::chmod(QFile::encodeName(roots.defaultCache()).constData(), 0755), 0);
    EXPECT_EQ(InstanceLock::userFolder(roots.places()).problem, std::nullopt);
    expectPrivateFolder(roots.defaultCache());
}

// An XDG_CACHE_HOME under the temporary root that makes the socket beside the lock exactly
// `socketLength` bytes long.
QString cacheHomeForSocketOf(const Roots& roots, qsizetype socketLength) {
    // The padding is what remains after the root, one slash and the tail. With a root of 20, a
    // tail of 22 and a wanted length of 100 it is 100 - 20 - 1 - 22 = 57 letters, and 20 + 1 + 57
    // + 22 gives 100 again. Sizes are counted in characters, which equal bytes only while the path
    // is plain ASCII, and the temporary root must be short enough to leave some padding.
    const QString tail = QStringLiteral("/kestrola/") + QLatin1String(InstanceLock::socketFileName);
    const qsizetype padding = socketLength - roots.dir.path().size() - 1 - tail.size();
    return roots.dir.filePath(QString(padding, QLatin1Char('c')));
}

TEST(InstanceLock, WhenTheCacheCannotBeUsedEitherOneLineNamesBothPlaces) {
    struct Case {
        const char* what;
        // Stages the obstacle and may also change the places, as the last two cases do with
        // cacheHome. The expected cache path is therefore worked out only after this has run.
        bool (*prepare)(const Roots&, InstanceLock::Places&);
        const char* cacheSays;
    };
    const Case cases[] = {
        {"a link to a folder",
         [](const Roots& r, InstanceLock::Places&) {
             return QDir().mkpath(r.dir.filePath(QStringLiteral("planted"))) &&
                    QDir().mkpath(QFileInfo(r.defaultCache()).path()) &&
                    QFile::link(r.dir.filePath(QStringLiteral("planted")), r.defaultCache());
         },
         "it is not a folder"},
        {"a plain file",
         [](const Roots& r, InstanceLock::Places&) {
             return QDir().mkpath(QFileInfo(r.defaultCache()).path()) && makeFile(r.defaultCache());
         },
         "it is not a folder"},
        {"under a plain file",
         [](const Roots& r, InstanceLock::Places& p) {
             p.cacheHome = r.dir.filePath(QStringLiteral("file"));
             return makeFile(p.cacheHome);
         },
         "cannot create it"},
        {"one byte too long for the socket",
         [](const Roots& r, InstanceLock::Places& p) {
             // A single byte over the limit; the test of the longest cache folder uses the limit
             // itself, so the two together pin the boundary from both sides.
             p.cacheHome = cacheHomeForSocketOf(r, longestSocketPath + 1);
             return true;
         },
         "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Roots roots;
        ASSERT_TRUE(makeFile(roots.ownTmp()));
        InstanceLock::Places places = roots.places();
        ASSERT_TRUE(c.prepare(roots, places));
        const QString cache = places.cacheHome.isEmpty()
                                  ? roots.defaultCache()
                                  : places.cacheHome + QStringLiteral("/kestrola");

        const InstanceLock::Folder folder = InstanceLock::userFolder(places);
        ASSERT_TRUE(folder.problem);
        const std::string said = folder.problem->toStdString();
        // The name in /tmp is a plain file in each case, so the first half of the message is the
        // same throughout and only the reason given for the cache varies.
        EXPECT_TRUE(
            folder.problem->contains(roots.ownTmp() + QStringLiteral(" (it is not a folder)")))
            << said;
        EXPECT_TRUE(folder.problem->contains(cache + QStringLiteral(" ("))) << said;
        EXPECT_TRUE(folder.problem->contains(QString::fromLatin1(c.cacheSays))) << said;
        EXPECT_FALSE(folder.problem->contains(QLatin1Char('\n'))) << said;

        InstanceLock lock(places);
        // The lock hands on the folder's problem word for word, and does not report it as another
        // running instance.
        EXPECT_EQ(lock.acquire(), folder.problem);
        EXPECT_FALSE(lock.heldByAnother());
        EXPECT_TRUE(QDir(roots.dir.filePath(QStringLiteral("planted")))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
        // The length has to be checked before anything is created, or a cache folder that can
        // never be used would be left behind.
        if (QString::fromLatin1(c.cacheSays) == QLatin1String("too long")) {
            EXPECT_FALSE(QFileInfo::exists(places.cacheHome)) << "nothing is made for nothing";
        }
    }

    // Places computed for a uid that is not ours: both folders we made belong to someone else.
    Roots roots;
    // userFolder() creates both folders itself, so they belong to the real user while the places
    // name the next uid. With a real uid of 1000 it makes tmp/kestrola-1001, finds it owned by
    // 1000 and refuses it, then does the same with the cache. This stages a foreign owner without
    // needing root.
    InstanceLock::Places foreign = roots.places();
    foreign.uid = ::getuid() + 1;
    const QString theirs =
        foreign.tmpRoot + QStringLiteral("/kestrola-") + QString::number(foreign.uid);
    const InstanceLock::Folder refused = InstanceLock::userFolder(foreign);
    ASSERT_TRUE(refused.problem);
    EXPECT_EQ(*refused.problem, QStringLiteral("cannot keep Kestrola's lock in ") + theirs +
                                    QStringLiteral(" (another user owns it) or in ") +
                                    roots.defaultCache() +
                                    QStringLiteral(" (another user owns it)"));
    // And a /run/user folder that is not ours is passed over.
    ASSERT_TRUE(
        QDir().mkpath(foreign.userRunRoot + QLatin1Char('/') + QString::number(foreign.uid)));
    // Only the path is compared: it names the cache folder, the last place tried, even where that
    // folder was refused as above.
    EXPECT_EQ(InstanceLock::userFolder(foreign).path, roots.defaultCache());
}

TEST(InstanceLock, TheLongestCacheFolderStillHoldsAWorkingSocket) {
    Roots roots;
    ASSERT_TRUE(makeFile(roots.ownTmp()));
    InstanceLock::Places places = roots.places();
    places.cacheHome = cacheHomeForSocketOf(roots, longestSocketPath);
    const InstanceLock::Folder folder = InstanceLock::userFolder(places);
    ASSERT_EQ(folder.problem, std::nullopt) << folder.problem->toStdString();
    const QString socket =
        folder.path + QLatin1Char('/') + QLatin1String(InstanceLock::socketFileName);
    // Confirms in encoded bytes that the path sits exactly on the limit. Without this a mistake in
    // the padding could leave a shorter path and the test would pass without reaching the
    // boundary.
    ASSERT_EQ(QFile::encodeName(socket).size(), qsizetype(longestSocketPath));

    // userFolder() has already made the folder, so listen() can create the socket in it; the lock
    // itself is not needed for this.
    InstanceServer server;
    const std::optional<QString> refused = server.listen(socket);
    EXPECT_EQ(refused, std::nullopt) << refused.value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket));
}

TEST(InstanceLock, ASocketPathTooLongIsRefusedInOneLineAndNotWaitedFor) {
    Roots roots;
    const QString socket = cacheHomeForSocketOf(roots, longestSocketPath + 1) +
                           QStringLiteral("/kestrola/") +
                           QLatin1String(InstanceLock::socketFileName);
    // The folder really exists, so the length of the path is the only thing left that can make
    // listen() refuse.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socket).path()));
    InstanceServer server;
    // Passing both values to one arg() call fills %1 and %2 in a single pass, so a percent sign in
    // the path cannot be taken for a placeholder.
    EXPECT_EQ(server.listen(socket),
              QStringLiteral("cannot listen for other starts at %1: the path is longer than the "
                             "%2 bytes a local socket allows")
                  .arg(socket, QString::number(longestSocketPath)));
    QElapsedTimer elapsed;
    elapsed.start();
    // No instance can ever listen at such a path, so waiting is pointless. The request may take up
    // to five seconds but must give up within one, which shows that it did not keep trying until
    // the timeout.
    EXPECT_FALSE(requestMenu(socket, std::chrono::seconds(5)));
    EXPECT_LT(elapsed.elapsed(), 1000);
}

} // namespace
} // namespace kestrola
