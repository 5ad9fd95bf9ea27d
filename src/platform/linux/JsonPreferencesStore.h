#pragma once

#include "platform/PreferencesStore.h"

#include <QJsonObject>
#include <QMutex>

namespace kestrola {

// The preferences store as one JSON object in a file, rewritten whole and atomically on every
// change. Booleans, numbers and texts are stored as their JSON counterparts.
//
// A table (setTable) is stored as its JSON value, so people can read and edit it, and reads back
// with table() as that value, never going through bytes; as binary data (object, data) it reads
// as its compact JSON bytes. Binary data whose bytes are a JSON object or array exactly as Qt
// writes it in compact form is stored the same way, so the file is the same either way. Other
// binary data is stored as an object {"data": base64}, and so is data (or a table) that is itself
// such an object, so the two never mix up; that form, written by earlier versions for every
// table, still reads as the data it encodes. Members of any other form (null, or a base64 text
// that does not decode as such) are kept as they are; null reads as absent, and an object as its
// compact JSON.
//
// Files a save left behind when it was interrupted (on file systems without unnamed temporary
// files Qt writes to "settings.json." followed by six letters before renaming) are removed when
// the store is opened; only regular files of that name that are empty or begin like a JSON
// object count as such.
class JsonPreferencesStore : public PreferencesStore {
public:
    // $XDG_CONFIG_HOME/kestrola/settings.json, or ~/.config/kestrola/settings.json.
    static QString defaultPath();

    // Reads the file once. A missing file is an empty store. A file that cannot be read or parsed
    // is also an empty store; it is moved aside under a new name before the first write, so
    // nothing the user had is overwritten.
    explicit JsonPreferencesStore(QString path = defaultPath());

    std::optional<PreferenceValue> object(const QString& key) const override;
    std::optional<QString> setObject(const QString& key,
                                     std::optional<PreferenceValue> value) override;
    std::optional<QString> setTable(const QString& key, const QJsonValue& table) override;
    std::optional<QJsonValue> table(const QString& key) const override;

    QString path() const { return path_; }
    // Why the file was not used, when it could not be read or parsed.
    std::optional<QString> loadProblem() const override { return loadProblem_; }
    // A member name given twice in one object: the last of each is used, as JSON readers do.
    QString readNote() const override { return readNote_; }
    // The file name.
    QString name() const override;
    // An unusable file is moved aside now (see keptAsidePath); a readable one is copied as it was
    // read to "settings.json.damaged-" and a time stamp, unless such a file with the same
    // contents is already there.
    KeptCopy keepCopy() override;
    // Where an unusable file was moved, once it has been.
    QString keptAsidePath() const { return keptAside_; }

private:
    void load(); // reads the file, or notes why it cannot be used
    void removeLeftoverSaves() const;
    std::optional<QString> moveUnusableFileAside();
    std::optional<QString> copyDamagedFile();
    // Writes the file after a change to root_, setting an unusable file aside first.
    std::optional<QString> writeChange();
    std::optional<QString> writeFile() const;

    QString path_;
    QJsonObject root_;
    std::optional<QString> loadProblem_;
    QString readNote_;
    bool fileNeedsMovingAside_ = false;
    QString keptAside_;
    // The file as it was read, for a copy of it; null when there was none.
    QByteArray original_;
    bool copyPending_ = false;
    QString keptCopy_;
    mutable QMutex mutex_;
};

} // namespace kestrola
