#include "platform/linux/InstanceLock.h"

#include "logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace kestrola {

namespace {

constexpr mode_t privateFolderMode = 0700;

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder of ours that nobody else can enter: the only kind the lock and the socket may live in
// when the system does not provide one.
std::optional<QString> checkPrivateFolder(const QString& path, uid_t uid) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), privateFolderMode) != 0 && errno != EEXIST) {
        return QStringLiteral("cannot create the folder %1: %2").arg(path, reasonOf(errno));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QStringLiteral("cannot use the folder %1: %2").arg(path, reasonOf(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("cannot use %1 for Kestrola's lock: it is not a folder").arg(path);
    }
    if (info.st_uid != uid) {
        return QStringLiteral("cannot use the folder %1 for Kestrola's lock: another user owns it")
            .arg(path);
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), privateFolderMode) != 0) {
        return QStringLiteral("cannot make the folder %1 private: %2").arg(path, reasonOf(errno));
    }
    return std::nullopt;
}

bool isOwnFolder(const QString& path, uid_t uid) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == uid;
}

} // namespace

InstanceLock::Folder InstanceLock::userFolder(const Places& places) {
    if (QDir::isAbsolutePath(places.runtimeDir) && QFileInfo(places.runtimeDir).isDir()) {
        return {QDir::cleanPath(places.runtimeDir), std::nullopt};
    }
    const QString sessionRuntime =
        places.userRunRoot + QLatin1Char('/') + QString::number(places.uid);
    if (isOwnFolder(sessionRuntime, places.uid)) {
        return {sessionRuntime, std::nullopt};
    }
    const QString own = places.tmpRoot + QStringLiteral("/kestrola-") + QString::number(places.uid);
    return {own, checkPrivateFolder(own, places.uid)};
}

InstanceLock::Folder InstanceLock::userFolder() {
    return userFolder(Places());
}

InstanceLock::InstanceLock() {
    const Folder folder = userFolder();
    path_ = folder.path + QLatin1Char('/') + QLatin1String(fileName);
    folderProblem_ = folder.problem;
}

InstanceLock::InstanceLock(QString path)
    : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
    release();
}

QString InstanceLock::folder() const {
    return QFileInfo(path_).absolutePath();
}

std::optional<QString> InstanceLock::acquire() {
    heldByAnother_ = false;
    if (fd_ >= 0) {
        return std::nullopt;
    }
    if (folderProblem_) {
        return folderProblem_;
    }
    const QString parent = folder();
    if (!QFileInfo(parent).isDir()) {
        if (!QDir().mkpath(parent)) {
            return QStringLiteral("cannot create the folder %1 for the instance lock").arg(parent);
        }
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Close-on-exec, or every application launched from here would hold the lock after we end.
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EISDIR) {
            return QStringLiteral("the instance lock %1 is a folder; remove it and start "
                                  "Kestrola again")
                .arg(path_);
        }
        if (error == ELOOP) {
            return QStringLiteral("the instance lock %1 is a symbolic link; remove it and start "
                                  "Kestrola again")
                .arg(path_);
        }
        return QStringLiteral("cannot open the instance lock %1: %2").arg(path_, reasonOf(error));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            qCInfo(logging::settings) << "Another instance holds the lock" << path_;
            heldByAnother_ = true;
            return QStringLiteral("Kestrola is already running.");
        }
        return QStringLiteral("cannot lock the instance lock %1: %2").arg(path_, reasonOf(error));
    }
    // The content is for people looking at the file; the lock alone decides.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), pid.size());
    }
    fd_ = fd;
    qCDebug(logging::settings) << "Holding the instance lock" << path_;
    return std::nullopt;
}

void InstanceLock::release() {
    // The file stays: removing it would let a start that already opened it lock a file nobody
    // else can find any more, and two instances would run.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace kestrola
