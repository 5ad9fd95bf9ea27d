// The settings file on a file system with no room left. Each case runs in a child process: with
// a mount namespace of its own it gets a small tmpfs that really fills up; where no namespace can
// be had, a seccomp filter makes every write to a file fail as a full disk does.

#include "platform/linux/JsonPreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <functional>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

constexpr int skipped = 77; // the child's exit status when it cannot fill a disk this way

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size() && file.flush();
}

bool writeProcFile(const char* path, const QByteArray& contents) {
    const int fd = ::open(path, O_WRONLY);
    const bool ok =
        fd >= 0 && ::write(fd, contents.constData(), contents.size()) == contents.size();
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// A mount namespace of this process's own: directly as root, else inside a user namespace.
bool ownMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1")) {
            return false;
        }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills what is left of the file system holding `folder`.
void fill(const QString& folder) {
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) > 0) {
    }
    filler.close();
    // What fits in less than a block.
    QFile rest(folder + QStringLiteral("/filler-rest"));
    if (rest.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        while (rest.write("x", 1) == 1) {
        }
    }
}

// Makes every write to a file other than the standard streams fail with ENOSPC.
bool failWritesLikeAFullDisk() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, STDERR_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSPC & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

enum class Filling { tmpfs, seccomp };

struct Disk {
    QString folder; // the settings folder, on the full file system
    bool canFree;   // whether removing the filler makes room again
    void free() const {
        QFile::remove(folder + "/filler");
        QFile::remove(folder + "/filler-rest");
    }
};

// Runs `body` in a child whose settings folder, holding `settings.json` with `contents`, is on a
// full disk; the child's failures are printed by it and fail this test.
void onAFullDisk(Filling filling, const QByteArray& contents,
                 const std::function<void(const Disk&)>& body) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("kestrola");
    ASSERT_TRUE(QDir().mkpath(folder));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool canFree = true;
        if (filling == Filling::tmpfs) {
            if (!ownMountNamespace() ||
                ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                        "size=64k,nr_inodes=64,mode=0700") != 0) {
                ::_exit(skipped);
            }
            if (!writeAll(folder + "/settings.json", contents)) {
                ::_exit(3);
            }
            fill(folder);
        } else {
            if (!writeAll(folder + "/settings.json", contents)) {
                ::_exit(3);
            }
            if (!failWritesLikeAFullDisk()) {
                ::_exit(skipped);
            }
            canFree = false;
        }
        body(Disk{folder, canFree});
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == skipped) {
        GTEST_SKIP() << "this way of filling a disk is not available here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}

QStringList settingsFiles(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString& name) { return name.startsWith("filler"); });
    return names;
}

class FullDisk : public ::testing::TestWithParam<Filling> {};

TEST_P(FullDisk, ASaveSaysTheDiskIsFullAndLeavesTheFileAsItWas) {
    const QByteArray contents = R"({"threshold": 0.3, "snapAction.2": "app"})";
    onAFullDisk(GetParam(), contents, [&](const Disk& disk) {
        JsonPreferencesStore store(disk.folder + "/settings.json");
        ASSERT_FALSE(store.loadProblem());
        EXPECT_EQ(store.setObject("threshold", 0.5),
                  QStringLiteral("Could not save settings: the disk is full."));
        EXPECT_EQ(store.object("threshold"), PreferenceValue(0.5)); // kept for this run
        EXPECT_EQ(readAll(disk.folder + "/settings.json"), contents);
        EXPECT_EQ(settingsFiles(disk.folder), QStringList{"settings.json"});
        if (disk.canFree) {
            disk.free();
            EXPECT_FALSE(store.setObject("threshold", 0.6));
            EXPECT_EQ(JsonPreferencesStore(disk.folder + "/settings.json").object("threshold"),
                      PreferenceValue(0.6));
        }
    });
}

TEST_P(FullDisk, NoCopyOfADamagedFileMeansNoSaveAndNothingEmptyLeftBehind) {
    const QByteArray damaged = R"({"snapApps": {"2": {"maximize": "yes"}}, "threshold": 0.3})";
    onAFullDisk(GetParam(), damaged, [&](const Disk& disk) {
        JsonPreferencesStore store(disk.folder + "/settings.json");
        const PreferencesStore::KeptCopy copy = store.keepCopy();
        EXPECT_TRUE(copy.place.isEmpty());
        ASSERT_TRUE(copy.problem);
        EXPECT_EQ(*copy.problem, "Could not keep a copy of settings.json: the disk is full; "
                                 "settings are not saved.");
        EXPECT_TRUE(store.setObject("threshold", 0.5));
        EXPECT_EQ(readAll(disk.folder + "/settings.json"), damaged);
        EXPECT_EQ(settingsFiles(disk.folder), QStringList{"settings.json"});
        if (disk.canFree) {
            disk.free();
            const PreferencesStore::KeptCopy later = store.keepCopy();
            ASSERT_FALSE(later.problem);
            EXPECT_EQ(readAll(later.place), damaged);
            EXPECT_FALSE(store.setObject("threshold", 0.6));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Filled, FullDisk, ::testing::Values(Filling::tmpfs, Filling::seccomp),
                         [](const auto& info) {
                             return info.param == Filling::tmpfs ? "Tmpfs" : "FailedWrites";
                         });

} // namespace
} // namespace kestrola
