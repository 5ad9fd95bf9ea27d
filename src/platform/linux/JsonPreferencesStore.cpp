#include "platform/linux/JsonPreferencesStore.h"

#include "logging/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace kestrola {

namespace {

const QString dataMember = QStringLiteral("data");

// The shape binary data was stored in by every earlier version: {"data": text}.
bool isBase64Form(const QJsonValue& value) {
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.value(dataMember).isString();
}

QByteArray compactJson(const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact);
}

// The JSON value `bytes` hold when they read back as exactly these bytes, and cannot be taken
// for base64 data.
std::optional<QJsonValue> plainJson(const QByteArray& bytes) {
    // Refuses most binary data without parsing it.
    if (!bytes.startsWith('{') && !bytes.startsWith('[')) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError ||
        document.toJson(QJsonDocument::Compact) != bytes) {
        return std::nullopt;
    }
    const QJsonValue value =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (isBase64Form(value)) {
        return std::nullopt;
    }
    return value;
}

// How a table is kept in the file: as the JSON value itself, so people can read and edit it,
// unless it looks like binary data's own form; then as that form, with its compact JSON inside.
QJsonValue tableMember(const QJsonValue& table) {
    if (isBase64Form(table)) {
        return QJsonObject{{dataMember, QString::fromLatin1(compactJson(table).toBase64())}};
    }
    return table;
}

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
    if (std::optional<QJsonValue> plain = plainJson(bytes)) {
        return *plain;
    }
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
    case QJsonValue::Object:
        if (isBase64Form(value)) {
            auto decoded = QByteArray::fromBase64Encoding(
                value.toObject().value(dataMember).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                return *decoded;
            }
        }
        // A hand-edited table, or a text that was meant as base64: what reads it decides.
        return compactJson(value);
    case QJsonValue::Array:
        return compactJson(value);
    default:
        return std::nullopt;
    }
}

// How many members the objects in `value` have, all the way down.
qsizetype memberCount(const QJsonValue& value) {
    qsizetype count = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        count += object.size();
        for (const QJsonValue member : object) {
            count += memberCount(member);
        }
    } else if (value.isArray()) {
        for (const QJsonValue element : value.toArray()) {
            count += memberCount(element);
        }
    }
    return count;
}

// How many members valid JSON text spells out: each has one colon outside the strings. The
// parser keeps only the last of members with the same name, so fewer parsed members than this
// means a name was given twice.
qsizetype memberSeparators(const QByteArray& text) {
    qsizetype count = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            ++count;
        }
    }
    return count;
}

// What Qt's save names its file while it writes, when the file system has no unnamed files:
// the target's name, a dot and six random letters of mixed case. A name in small letters only
// ("settings.json.backup") is taken for the user's own: the rare leftover named so stays.
bool isLeftoverSaveName(const QString& name, const QString& target) {
    constexpr int randomLetters = 6;
    if (name.size() != target.size() + 1 + randomLetters || !name.startsWith(target + u'.')) {
        return false;
    }
    bool capital = false;
    for (QChar c : QStringView(name).last(randomLetters)) {
        if (c >= u'A' && c <= u'Z') {
            capital = true;
        } else if (c < u'a' || c > u'z') {
            return false;
        }
    }
    return capital;
}

QString timeStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// `base` and the stamp, with a counter when that name is taken.
QString freeName(const QString& base) {
    const QString stamp = timeStamp();
    QString target = QStringLiteral("%1-%2").arg(base, stamp);
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = QStringLiteral("%1-%2-%3").arg(base, stamp).arg(n);
    }
    return target;
}

// Why a file could not be written, in words for people.
struct WriteFailure {
    QString reason;
    bool diskFull = false;
};

WriteFailure failure(int error, const QString& fallback) {
    if (error == ENOSPC || error == EDQUOT) {
        return {QStringLiteral("the disk is full"), true};
    }
    return {error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : fallback, false};
}

// Replaces `path` with `contents` whole, or leaves it as it was. Every byte goes straight to the
// file and is flushed to the disk before the new file takes the old one's name: a buffered write
// can fail only when the buffer is flushed, and QSaveFile then still renames the short file over
// the old one.
std::optional<WriteFailure> replaceFile(const QString& path, const QByteArray& contents) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        return failure(errno, file.errorString());
    }
    const int descriptor = file.handle();
    const char* next = contents.constData();
    qint64 left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            file.cancelWriting();
            return failure(error, file.errorString());
        }
        next += written;
        left -= written;
    }
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        file.cancelWriting();
        return failure(error, file.errorString());
    }
    errno = 0;
    if (!file.commit()) {
        return failure(errno, file.errorString());
    }
    return std::nullopt;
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
    removeLeftoverSaves();
    load();
    if (fileNeedsMovingAside_) {
        qCInfo(logging::settings).noquote()
            << loadProblem_.value_or(QString()) << "It will be set aside at the next save.";
    }
}

void JsonPreferencesStore::load() {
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
    original_ = contents;
    if (memberCount(root_) != memberSeparators(contents)) {
        readNote_ = QStringLiteral("A name is given twice in one place in %1; the last one is used")
                        .arg(name());
        copyPending_ = true;
    }
}

QString JsonPreferencesStore::name() const {
    return QFileInfo(path_).fileName();
}

void JsonPreferencesStore::removeLeftoverSaves() const {
    const QFileInfo target(path_);
    const QDir folder = target.absoluteDir();
    const QStringList candidates =
        folder.entryList({target.fileName() + QStringLiteral(".*")},
                         QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : candidates) {
        if (!isLeftoverSaveName(name, target.fileName())) {
            continue;
        }
        // The save writes this store's own indented JSON object; a file of the same pattern
        // with anything else in it is the user's.
        QFile file(folder.filePath(name));
        if (!QFileInfo(file).isFile() || QFileInfo(file).isSymLink() ||
            !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray start = file.read(1);
        file.close();
        if ((start.isEmpty() || start == "{") && file.remove()) {
            qCInfo(logging::settings) << "Removed an unfinished save:" << file.fileName();
        }
    }
}

std::optional<PreferenceValue> JsonPreferencesStore::object(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const auto it = root_.constFind(key);
    if (it == root_.constEnd()) {
        return std::nullopt;
    }
    return decode(*it);
}

std::optional<QJsonValue> JsonPreferencesStore::table(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const auto it = root_.constFind(key);
    if (it == root_.constEnd() || it->isNull()) {
        return std::nullopt;
    }
    if ((it->isObject() && !isBase64Form(*it)) || it->isArray()) {
        return *it;
    }
    // Binary data (a table as earlier versions wrote it, for one): a table when it holds one.
    const std::optional<PreferenceValue> value = decode(*it);
    const QByteArray* bytes = value ? std::get_if<QByteArray>(&*value) : nullptr;
    if (bytes) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            return document.object();
        }
        if (error.error == QJsonParseError::NoError && document.isArray()) {
            return document.array();
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> JsonPreferencesStore::setTable(const QString& key, const QJsonValue& table) {
    QMutexLocker lock(&mutex_);
    root_.insert(key, tableMember(table.isArray() ? table : QJsonValue(table.toObject())));
    return writeChange();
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
    if (auto problem = writeChange()) {
        return problem;
    }
    if (!encodable) {
        return QStringLiteral("The setting %1 is not a finite number and was removed.").arg(key);
    }
    return std::nullopt;
}

std::optional<QString> JsonPreferencesStore::writeChange() {
    if (fileNeedsMovingAside_) {
        if (auto problem = moveUnusableFileAside()) {
            return problem;
        }
    }
    if (copyPending_) {
        if (auto problem = copyDamagedFile()) {
            return problem;
        }
    }
    return writeFile();
}

PreferencesStore::KeptCopy JsonPreferencesStore::keepCopy() {
    QMutexLocker lock(&mutex_);
    if (fileNeedsMovingAside_) {
        const std::optional<QString> problem = moveUnusableFileAside();
        return {keptAside_, problem};
    }
    if (!keptAside_.isEmpty()) {
        return {keptAside_, std::nullopt};
    }
    if (original_.isNull()) {
        return {}; // there was no file
    }
    const std::optional<QString> problem = copyDamagedFile();
    return {keptCopy_, problem};
}

std::optional<QString> JsonPreferencesStore::copyDamagedFile() {
    if (!keptCopy_.isEmpty()) {
        return std::nullopt;
    }
    copyPending_ = true;
    // Starting again and again with the same file must not fill the folder with copies of it.
    const QFileInfo target(path_);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QStringLiteral(".damaged-");
    for (const QFileInfo& earlier : folder.entryInfoList(
             {prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        QFile file(earlier.filePath());
        if (earlier.size() == original_.size() && file.open(QIODevice::ReadOnly) &&
            file.readAll() == original_) {
            keptCopy_ = earlier.filePath();
            copyPending_ = false;
            qCInfo(logging::settings)
                << "The damaged settings file is already kept as" << keptCopy_;
            return std::nullopt;
        }
    }
    const QString copy = freeName(folder.filePath(prefix.chopped(1)));
    if (const std::optional<WriteFailure> failed = replaceFile(copy, original_)) {
        qCWarning(logging::settings) << "Could not keep a copy of the damaged settings file as"
                                     << copy << ":" << failed->reason;
        if (failed->diskFull) {
            return QStringLiteral("Could not keep a copy of %1: the disk is full; settings are "
                                  "not saved.")
                .arg(name());
        }
        return QStringLiteral("Could not keep a copy of %1 as %2: %3; settings are not saved.")
            .arg(path_, copy, failed->reason);
    }
    qCInfo(logging::settings) << "Kept a copy of the damaged settings file as" << copy;
    keptCopy_ = copy;
    copyPending_ = false;
    return std::nullopt;
}

std::optional<QString> JsonPreferencesStore::moveUnusableFileAside() {
    const QString target = freeName(path_ + QStringLiteral(".unreadable"));
    // The file may have vanished meanwhile; then there is nothing left to protect.
    if (QFileInfo::exists(path_) && !QFile::rename(path_, target)) {
        qCWarning(logging::settings)
            << "Could not move the unreadable settings file" << path_ << "aside to" << target;
        return QStringLiteral("Could not move the unreadable settings file %1 aside; settings "
                              "are not saved.")
            .arg(path_);
    }
    qCInfo(logging::settings) << "Set the unreadable settings file aside as" << target;
    fileNeedsMovingAside_ = false;
    keptAside_ = target;
    return std::nullopt;
}

std::optional<QString> JsonPreferencesStore::writeFile() const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(logging::settings) << "Could not create the settings folder" << folder;
        return QStringLiteral("Could not create the settings folder %1.").arg(folder);
    }
    const QByteArray contents = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    if (const std::optional<WriteFailure> failed = replaceFile(path_, contents)) {
        qCWarning(logging::settings)
            << "Could not save settings to" << path_ << ":" << failed->reason;
        if (failed->diskFull) {
            return QStringLiteral("Could not save settings: the disk is full.");
        }
        return QStringLiteral("Could not save settings to %1: %2").arg(path_, failed->reason);
    }
    return std::nullopt;
}

} // namespace kestrola
