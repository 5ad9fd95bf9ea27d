/*
 * Finds, reads and replaces the profile file, leaving its content to SnapProfile's toJson and
 * fromJson. Loading ends in a shared profile, in nothing at all when no file exists, or in a
 * message, with the bad file renamed if the caller allows it. Saving goes through a temporary
 * file, so a failure before the final rename leaves the old profile in place.
 */
#include "detection/SnapProfileStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrola::profileStore {

QString defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // Relative values are invalid by the base directory rules and are ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kestrola/snap-profile.json");
}

QString setAsideMessage() {
    return QCoreApplication::translate(
        "SnapProfile", "Your snap profile could not be read and was set aside; Kestrola uses its "
                       "general model. Teach it your snap again.");
}

Loaded load(const QString& path, bool setAside) {
    Loaded result;
    QFile file(path);
    if (!file.exists())
        return result;
    QString why;
    std::optional<SnapProfile> profile;
    // A file that cannot be opened leaves `profile` empty and is treated like a damaged one.
    if (file.open(QIODevice::ReadOnly))
        profile = SnapProfile::fromJson(file.readAll(), &why);
    // Closed before the rename below, which some platforms refuse for an open file.
    file.close();
    if (profile) {
        result.profile = std::make_shared<const SnapProfile>(std::move(*profile));
        return result;
    }
    result.message = setAsideMessage();
    if (!setAside)
        return result;
    // Kept, not deleted: it may be a newer Kestrola's, or worth a look.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    QString target = path + QStringLiteral(".unusable-") + stamp;
    // Two files set aside within one second would share a name, so the second gets "-2", the next
    // "-3".
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = path + QStringLiteral(".unusable-") + stamp + QStringLiteral("-%1").arg(i);
    // If the rename fails, the file stays where it was and setAsidePath stays empty, but the
    // message is still returned.
    if (QFile::rename(path, target))
        result.setAsidePath = target;
    return result;
}

// An empty result means success.
std::optional<QString> save(const QString& path, const SnapProfile& profile) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("Could not make the folder %1.").arg(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    const QByteArray bytes = profile.toJson();
    // The flush brings out errors of buffered data, such as a full disk, before the commit.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken first, since cancelWriting() can replace the error text.
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, reason);
    }
    // commit() syncs the temporary file to the disk before renaming it over the old profile.
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace kestrola::profileStore
