#pragma once

#include <QDir>
#include <QString>

#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace kestrola {

// Keeps a second Kestrola of the same user from starting. The lock is an advisory lock (flock) on
// a file, held for the life of this object; the system drops it when the process ends however it
// ends, so nothing a dead instance left behind (an empty or garbled file) ever blocks a start.
class InstanceLock {
public:
    // Where a user's lock and the running instance's socket live, as every start computes it:
    // 1. $XDG_RUNTIME_DIR when it names a folder;
    // 2. else the folder the session manager would have named there, /run/user/UID, when it is a
    //    folder of ours: a start from a shell that lacks the variable (su, ssh, a cron job)
    //    still finds the instance the desktop session started;
    // 3. else /tmp/kestrola-UID, created with mode 0700 and passed over when it is not a private
    //    folder of ours (a link, a file, someone else's folder): anyone may create that name first;
    // 4. else $XDG_CACHE_HOME/kestrola (~/.cache/kestrola when the variable is unset or not an
    //    absolute path), held to the same rules and short enough for the socket beside the lock.
    // Every start takes the first usable place in this order, so two starts of the same user
    // agree. Once we made /tmp/kestrola-UID nobody else can take it (/tmp is sticky); only
    // someone who took it first and frees it between two starts makes the second start miss an
    // instance in the cache folder, which costs a second instance, never a refused start.
    // Neither TMPDIR nor the configuration folder takes part: both differ between starts more
    // often than the runtime folder does, and a configuration folder on a network home would
    // lock out the user's other machines (the cache folder is the last resort for that reason).
    struct Places {
        QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QString userRunRoot = QStringLiteral("/run/user");
        QString tmpRoot = QStringLiteral("/tmp");
        QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
        QString home = QDir::homePath();
        uid_t uid = ::getuid();
    };
    struct Folder {
        QString path;
        std::optional<QString> problem; // set when there is no usable folder
    };
    static Folder userFolder(const Places& places);
    static Folder userFolder();

    // The lock in userFolder().
    InstanceLock();
    explicit InstanceLock(const Places& places);
    // The lock at `path`; its folder is created (mode 0700) when missing.
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Nothing when this process now holds the lock; otherwise the one-line reason, which is
    // "Kestrola is already running." exactly when another process holds it.
    std::optional<QString> acquire();
    void release();
    // Whether the last acquire() failed because another process holds the lock.
    bool heldByAnother() const { return heldByAnother_; }

    QString path() const { return path_; }
    // The folder of the lock, where the running instance also listens.
    QString folder() const;

    static constexpr const char* fileName = "kestrola.lock";
    // The running instance's socket beside the lock: the longest name the folder must hold.
    static constexpr const char* socketFileName = "kestrola.socket";

private:
    QString path_;
    std::optional<QString> folderProblem_;
    int fd_ = -1;
    bool heldByAnother_ = false;
};

} // namespace kestrola
