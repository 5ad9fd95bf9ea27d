#pragma once

#include <QLockFile>
#include <QString>

#include <optional>

namespace kestrola {

// Keeps a second Kestrola of the same user from starting: the lock is held for the life of this
// object. A lock left behind by a process that died is taken over.
class InstanceLock {
public:
    // kestrola.lock in $XDG_RUNTIME_DIR when there is one, else next to the settings.
    static QString defaultPath();

    explicit InstanceLock(QString path = defaultPath());
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Nothing when this process now holds the lock; otherwise the one-line reason, which is
    // "Kestrola is already running." when another instance holds it.
    std::optional<QString> acquire();
    void release();

    QString path() const { return path_; }

private:
    QString path_;
    QLockFile lock_;
};

} // namespace kestrola
