#include "settings/Assignment.h"

#include "platform/PreferencesStore.h"
#include "settings/JsonForms.h"
#include "settings/LoadNotes.h"

#include <QFileInfo>

namespace kestrola {

namespace {

const QString storeKey = QStringLiteral("snapApps");
const QString urlMember = QStringLiteral("url");
const QString bundleIDMember = QStringLiteral("bundleID");
const QString maximizeMember = QStringLiteral("maximize");
// Not one of the required members: older readers ignore it, and without it the name falls back
// to the file name.
const QString nameMember = QStringLiteral("name");

std::optional<Assignment> decodeAssignment(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const std::optional<QString> urlText = json::string(object, urlMember);
    const std::optional<QString> bundleID = json::string(object, bundleIDMember);
    const std::optional<bool> maximize = json::boolean(object, maximizeMember);
    if (!urlText || !bundleID || !maximize) {
        return std::nullopt;
    }
    const QUrl url(*urlText, QUrl::StrictMode);
    if (urlText->isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    // A name that is no text is not used, but kept as it was.
    const std::optional<QString> name = json::string(object, nameMember);
    QStringList known = {urlMember, bundleIDMember, maximizeMember};
    if (name || json::isAbsent(object, nameMember)) {
        known << nameMember;
    }
    return Assignment{url, *bundleID, *maximize, name.value_or(QString()),
                      json::unknownMembers(object, known)};
}

} // namespace

QString Assignment::displayName() const {
    if (!name.isEmpty()) {
        return name;
    }
    // A folder's URL (a bundle's, for one) ends with "/"; its last component is the folder.
    return QFileInfo(url.adjusted(QUrl::StripTrailingSlash).path()).completeBaseName();
}

QJsonObject Assignment::toJson(const std::map<int, Assignment>& table) {
    QJsonObject object;
    for (const auto& [gesture, assignment] : table) {
        QJsonObject entry{
            {urlMember, assignment.url.toString(QUrl::FullyEncoded)},
            {bundleIDMember, assignment.bundleID},
            {maximizeMember, assignment.maximize},
        };
        QStringList known = {urlMember, bundleIDMember, maximizeMember};
        if (!assignment.name.isEmpty()) {
            entry.insert(nameMember, assignment.name);
            known << nameMember;
        }
        json::addUnknownMembers(entry, assignment.unknownMembers, known);
        object.insert(QString::number(gesture), entry);
    }
    return object;
}

std::optional<std::map<int, Assignment>> Assignment::fromJson(const QJsonValue& table,
                                                              int* dropped) {
    if (!table.isObject()) {
        return std::nullopt;
    }
    int bad = 0;
    std::map<int, Assignment> decoded =
        json::gestureTable<Assignment>(table.toObject(), decodeAssignment, bad);
    if (dropped) {
        *dropped = bad;
    }
    return decoded;
}

QByteArray Assignment::encode(const std::map<int, Assignment>& table) {
    return json::compact(toJson(table));
}

std::optional<std::map<int, Assignment>> Assignment::decode(const QByteArray& data, int* dropped) {
    const std::optional<QJsonObject> object = json::parseObject(data);
    return object ? fromJson(*object, dropped) : std::nullopt;
}

std::map<int, Assignment> Assignment::load(const PreferencesStore& store, LoadNotes* notes) {
    const std::optional<QJsonValue> stored = store.table(storeKey);
    if (!stored) {
        return {};
    }
    int dropped = 0;
    std::optional<std::map<int, Assignment>> table = fromJson(*stored, &dropped);
    if (!table || dropped > 0) {
        LoadNotes::drop(notes, QStringLiteral("gesture's application"),
                        QStringLiteral("gestures' applications"), table ? dropped : 0);
    }
    return table.value_or(std::map<int, Assignment>{});
}

std::optional<QString> Assignment::save(const std::map<int, Assignment>& table,
                                        PreferencesStore& store) {
    return store.setTable(storeKey, toJson(table));
}

} // namespace kestrola
