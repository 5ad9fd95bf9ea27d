#include "platform/linux/JsonPreferencesStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSaveFile>

#include <cmath>

namespace kestrola {

namespace {

const QString dataMember = QStringLiteral("data");

QJsonValue encode(const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return QJsonValue(*b);
    }
    if (const double* d = std::get_if<double>(&value)) {
        return QJsonValue(*d);
    }
    if (const QString* s = std::get_if<QString>(&value)) {
        return QJsonValue(*s);
    }
    const QByteArray& bytes = std::get<QByteArray>(value);
    return QJsonObject{{dataMember, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<PreferenceValue> decode(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        const QJsonValue encoded = object.value(dataMember);
        if (object.size() != 1 || !encoded.isString()) {
            return std::nullopt;
        }
        auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return *decoded;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString JsonPreferencesStore::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the base directory rules and are ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/kestrola/settings.json");
}

JsonPreferencesStore::JsonPreferencesStore(QString path)
    : path_(std::move(path)) {
    QFile file(path_);
    if (!file.exists()) {
        return;
    }
    // Only a regular file of a sensible size is read: a FIFO would block the start for good, and
    // a link to /dev/zero or a huge file would take all memory. Anything else is set aside like
    // a file that cannot be read.
    constexpr qint64 largestBytes = 16 * 1024 * 1024;
    if (!QFileInfo(path_).isFile()) {
        loadProblem_ = QStringLiteral("%1 is not a regular file.").arg(path_);
        fileNeedsMovingAside_ = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        loadProblem_ = QStringLiteral("Could not read %1: %2").arg(path_, file.errorString());
        fileNeedsMovingAside_ = true;
        return;
    }
    const QByteArray contents = file.read(largestBytes + 1);
    if (contents.size() > largestBytes) {
        loadProblem_ = QStringLiteral("%1 is larger than 16 MB.").arg(path_);
        fileNeedsMovingAside_ = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        loadProblem_ =
            error.error != QJsonParseError::NoError
                ? QStringLiteral("%1 is not valid JSON: %2").arg(path_, error.errorString())
                : QStringLiteral("%1 does not hold a JSON object.").arg(path_);
        fileNeedsMovingAside_ = true;
        return;
    }
    root_ = document.object();
}

std::optional<PreferenceValue> JsonPreferencesStore::object(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const auto it = root_.constFind(key);
    if (it == root_.constEnd()) {
        return std::nullopt;
    }
    return decode(*it);
}

std::optional<QString> JsonPreferencesStore::setObject(const QString& key,
                                                       std::optional<PreferenceValue> value) {
    QMutexLocker lock(&mutex_);
    // JSON has no infinities or NaN; such a number cannot be kept, so like any value that cannot
    // be encoded it removes the key.
    const double* number = value ? std::get_if<double>(&*value) : nullptr;
    const bool encodable = !number || std::isfinite(*number);
    if (value && encodable) {
        root_.insert(key, encode(*value));
    } else {
        root_.remove(key);
    }
    if (fileNeedsMovingAside_) {
        if (auto problem = moveUnusableFileAside()) {
            return problem;
        }
    }
    if (auto problem = writeFile()) {
        return problem;
    }
    if (!encodable) {
        return QStringLiteral("The setting %1 is not a finite number and was removed.").arg(key);
    }
    return std::nullopt;
}

std::optional<QString> JsonPreferencesStore::moveUnusableFileAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.unreadable-%2").arg(path_, stamp);
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = QStringLiteral("%1.unreadable-%2-%3").arg(path_, stamp).arg(n);
    }
    // The file may have vanished meanwhile; then there is nothing left to protect.
    if (QFileInfo::exists(path_) && !QFile::rename(path_, target)) {
        return QStringLiteral("Could not move the unreadable settings file %1 aside; settings "
                              "are not saved.")
            .arg(path_);
    }
    fileNeedsMovingAside_ = false;
    keptAside_ = target;
    return std::nullopt;
}

std::optional<QString> JsonPreferencesStore::writeFile() const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("Could not create the settings folder %1.").arg(folder);
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Could not save settings to %1: %2").arg(path_, file.errorString());
    }
    const QByteArray contents = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    if (file.write(contents) != contents.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not save settings to %1: %2").arg(path_, reason);
    }
    return std::nullopt;
}

} // namespace kestrola
