#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace kestrola {

class ApplicationCatalog;
class PreferencesStore;
struct LoadNotes;

// An application target: what a gesture brings to the front, an entry of the installed
// applications catalogue, and an application the voice grammar knows.
struct Assignment {
    QUrl url;         // file URL of the application's desktop entry (or bundle)
    QString bundleID; // the application's identifier: the desktop-file ID on Linux
    bool maximize = false;

    // The name people see. Desktop entries carry a Name of their own, because a desktop file's
    // name is not meant for people; it is kept here when known. Otherwise the last path component
    // of `url` without its extension.
    QString name;

    // Members of the stored entry that this version does not read (a note written by hand, say):
    // saved back as they were.
    QJsonObject unknownMembers;

    QString displayName() const;

    // The stored assignments ("snapApps"): every entry that can be read; what cannot is left
    // out and recorded in `notes`. Never writes.
    static std::map<int, Assignment> load(const PreferencesStore& store,
                                          LoadNotes* notes = nullptr);
    // Writes the whole table under "snapApps".
    // Gives the store's message when the table could not be made durable.
    static std::optional<QString> save(const std::map<int, Assignment>& table,
                                       PreferencesStore& store);
    // The stored form, an object keyed by gesture number, and back: nothing when `table` is no
    // JSON object; otherwise the entries that decode, with the number of those that do not in
    // `dropped`.
    static QJsonObject toJson(const std::map<int, Assignment>& table);
    static std::optional<std::map<int, Assignment>> fromJson(const QJsonValue& table,
                                                             int* dropped = nullptr);
    // The same as the stored form's compact JSON bytes.
    static QByteArray encode(const std::map<int, Assignment>& table);
    static std::optional<std::map<int, Assignment>> decode(const QByteArray& data,
                                                           int* dropped = nullptr);

    // The installed applications, one per identifier (the entry of the most important folder
    // wins), without Kestrola itself, sorted by display name as a file browser sorts. Takes
    // noticeable time; safe to call off the main thread.
    static std::vector<Assignment> installedApps(const ApplicationCatalog& catalog);

    // Equality is by location, identifier and maximise flag; the name follows from the location.
    friend bool operator==(const Assignment& a, const Assignment& b) {
        return a.url == b.url && a.bundleID == b.bundleID && a.maximize == b.maximize;
    }
};

} // namespace kestrola
