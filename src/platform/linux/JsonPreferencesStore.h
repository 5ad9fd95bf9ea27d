#pragma once

#include "platform/PreferencesStore.h"

#include <QJsonObject>
#include <QMutex>

namespace kestrola {

// The preferences store as one JSON object in a file, rewritten whole and atomically on every
// change. Booleans, numbers and texts are stored as their JSON counterparts; binary data as an
// object {"data": base64}, so that each type reads back as itself. Members of any other form are
// kept as they are and read as absent.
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

    QString path() const { return path_; }
    // Why the file was not used, when it could not be read or parsed.
    std::optional<QString> loadProblem() const { return loadProblem_; }
    // Where an unusable file was moved, once it has been.
    QString keptAsidePath() const { return keptAside_; }

private:
    std::optional<QString> moveUnusableFileAside();
    std::optional<QString> writeFile() const;

    QString path_;
    QJsonObject root_;
    std::optional<QString> loadProblem_;
    bool fileNeedsMovingAside_ = false;
    QString keptAside_;
    mutable QMutex mutex_;
};

} // namespace kestrola
