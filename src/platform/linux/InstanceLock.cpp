#include "platform/linux/InstanceLock.h"

#include "platform/linux/JsonPreferencesStore.h"

#include <QDir>
#include <QFileInfo>

namespace kestrola {

QString InstanceLock::defaultPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/kestrola.lock");
    }
    return QFileInfo(JsonPreferencesStore::defaultPath()).absolutePath() +
           QStringLiteral("/kestrola.lock");
}

InstanceLock::InstanceLock(QString path)
    : path_(std::move(path))
    , lock_(path_) {
    // Age says nothing about a lock: a long-running instance is still running. Stale locks are
    // recognised by their owner's process being gone.
    lock_.setStaleLockTime(0);
}

std::optional<QString> InstanceLock::acquire() {
    if (lock_.isLocked()) {
        return std::nullopt;
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("Could not create the folder %1 for the instance lock.").arg(folder);
    }
    if (lock_.tryLock(0)) {
        return std::nullopt;
    }
    switch (lock_.error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("Kestrola is already running.");
    case QLockFile::PermissionError:
        return QStringLiteral("Could not create the instance lock %1: permission denied.")
            .arg(path_);
    default:
        return QStringLiteral("Could not create the instance lock %1.").arg(path_);
    }
}

void InstanceLock::release() {
    lock_.unlock();
}

} // namespace kestrola
