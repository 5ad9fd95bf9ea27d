#include "platform/linux/InstanceLock.h"

#include "logging/Logging.h"
#include "platform/linux/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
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

// The missing folders on the way to `path`, outermost first, made owner-only as the base
// directory rules ask of a cache folder nobody had made yet.
void makeParents(const QString& path) {
    QStringList missing;
    for (QString parent = QFileInfo(path).path();
         !QFileInfo::exists(parent) && parent != QLatin1String("/");
         parent = QFileInfo(parent).path()) {
        missing.prepend(parent);
    }
    for (const QString& folder : missing) {
        ::mkdir(QFile::encodeName(folder).constData(), privateFolderMode);
    }
}

// A folder of ours that nobody else can enter: the only kind the lock and the socket may live in
// when the system does not provide one. Answers why `path` is not one, as a phrase that follows
// the path in a message.
std::optional<QString> checkPrivateFolder(const QString& path, uid_t uid) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), privateFolderMode) != 0 && errno != EEXIST) {
        return QStringLiteral("cannot create it: %1").arg(reasonOf(errno));
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QStringLiteral("cannot read it: %1").arg(reasonOf(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("it is not a folder");
    }
    if (info.st_uid != uid) {
        return QStringLiteral("another user owns it");
    }
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), privateFolderMode) != 0) {
        return QStringLiteral("cannot make it private: %1").arg(reasonOf(errno));
    }
    return std::nullopt;
}

bool socketFits(const QString& folder) {
    const QByteArray socket =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(InstanceLock::socketFileName));
    return static_cast<std::size_t>(socket.size()) <= longestSocketPath;
}

bool isOwnFolder(const QString& path, uid_t uid) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == uid;
}

QString cacheFolder(const InstanceLock::Places& places) {
    // A relative value is invalid by the base directory rules and is ignored.
    const QString base = QDir::isAbsolutePath(places.cacheHome)
                             ? places.cacheHome
                             : places.home + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/kestrola"));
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
    const std::optional<QString> ownProblem = checkPrivateFolder(own, places.uid);
    if (!ownProblem) {
        return {own, std::nullopt};
    }
    // Someone may have taken the name in /tmp first; the user's own cache folder is out of their
    // reach.
    qCInfo(logging::settings) << "Cannot use" << own << "for the instance lock:" << *ownProblem;
    const QString cache = cacheFolder(places);
    std::optional<QString> cacheProblem;
    if (!socketFits(cache)) {
        cacheProblem = QStringLiteral("its path is too long for the socket beside the lock");
    } else {
        makeParents(cache);
        cacheProblem = checkPrivateFolder(cache, places.uid);
    }
    if (!cacheProblem) {
        return {cache, std::nullopt};
    }
    return {cache, QStringLiteral("cannot keep Kestrola's lock in %1 (%2) or in %3 (%4)")
                       .arg(own, *ownProblem, cache, *cacheProblem)};
}

InstanceLock::Folder InstanceLock::userFolder() {
    return userFolder(Places());
}

InstanceLock::InstanceLock()
    : InstanceLock(Places()) {}

InstanceLock::InstanceLock(const Places& places) {
    const Folder folder = userFolder(places);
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
