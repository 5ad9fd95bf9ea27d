#include "settings/CommandLibrary.h"

#include "language/Words.h"
#include "platform/PreferencesStore.h"
#include "settings/Collation.h"
#include "settings/JsonForms.h"
#include "settings/LoadNotes.h"
#include "settings/PresetBatches.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace kestrola {

namespace {

const QString installedPresetsMember = QStringLiteral("installedPresets");
const QString presetVersionMember = QStringLiteral("presetVersion");
const QString entriesMember = QStringLiteral("entries");
const QString selectedMember = QStringLiteral("selected");
const QString nameMember = QStringLiteral("name");
const QString scriptMember = QStringLiteral("script");
const QString phraseMember = QStringLiteral("phrase");
const QString chordMember = QStringLiteral("chord");
const QStringList libraryMembers = {installedPresetsMember, presetVersionMember, entriesMember,
                                    selectedMember};

QJsonObject entryObject(const CommandLibrary::Entry& entry) {
    QJsonObject object{{nameMember, entry.name}, {scriptMember, entry.script}};
    if (entry.phrase) {
        object.insert(phraseMember, *entry.phrase);
    }
    if (entry.chord) {
        object.insert(chordMember, json::chordObject(*entry.chord));
    }
    json::addUnknownMembers(object, entry.unknownMembers,
                            {nameMember, scriptMember, phraseMember, chordMember});
    return object;
}

std::optional<CommandLibrary::Entry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const std::optional<QString> name = json::string(object, nameMember);
    const std::optional<QString> script = json::string(object, scriptMember);
    if (!name || !script) {
        return std::nullopt;
    }
    CommandLibrary::Entry entry{
        *name, *script, std::nullopt, std::nullopt,
        json::unknownMembers(object, {nameMember, scriptMember, phraseMember, chordMember},
                             json::chordMembers)};
    if (!json::isAbsent(object, phraseMember)) {
        entry.phrase = json::string(object, phraseMember);
        if (!entry.phrase) {
            return std::nullopt;
        }
    }
    if (!json::isAbsent(object, chordMember)) {
        entry.chord = json::chord(object.value(chordMember));
        if (!entry.chord) {
            return std::nullopt;
        }
    }
    return entry;
}

} // namespace

const QString CommandLibrary::storeKey = QStringLiteral("commands");

QString CommandLibrary::idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> CommandLibrary::idFromText(const QString& text) {
    static const QRegularExpression canonical(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonical.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

QJsonObject CommandLibrary::toJson() const {
    QJsonObject object;
    if (installedPresets) {
        object.insert(installedPresetsMember, *installedPresets);
    }
    if (presetVersion) {
        object.insert(presetVersionMember, *presetVersion);
    }
    // A map whose keys are neither texts nor integers is written as alternating keys and values.
    QJsonArray pairs;
    for (const auto& [id, entry] : entries) {
        pairs.append(idText(id));
        pairs.append(entryObject(entry));
    }
    object.insert(entriesMember, pairs);
    QJsonObject selections;
    for (const auto& [gesture, id] : selected) {
        selections.insert(QString::number(gesture), idText(id));
    }
    object.insert(selectedMember, selections);
    json::addUnknownMembers(object, unknownMembers, libraryMembers);
    return object;
}

QByteArray CommandLibrary::encode() const {
    return json::compact(toJson());
}

std::optional<CommandLibrary> CommandLibrary::decode(const QByteArray& data, LoadNotes* notes) {
    const std::optional<QJsonObject> object = json::parseObject(data);
    return object ? fromJson(*object, notes) : std::nullopt;
}

std::optional<CommandLibrary> CommandLibrary::fromJson(const QJsonValue& stored, LoadNotes* notes) {
    if (!stored.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = stored.toObject();
    const QJsonValue entries = object.value(entriesMember);
    if (!entries.isArray()) {
        return std::nullopt;
    }
    CommandLibrary library;
    library.unknownMembers = json::unknownMembers(object, libraryMembers);
    int badMarkers = 0;
    if (!json::isAbsent(object, installedPresetsMember)) {
        library.installedPresets = json::boolean(object, installedPresetsMember);
        badMarkers += library.installedPresets ? 0 : 1;
    }
    if (!json::isAbsent(object, presetVersionMember)) {
        // Any 64-bit integer is a version; beyond the range kept here they all mean the same
        // (every batch offered, or none), and refusing one would drop the user's commands.
        const auto version = json::integer(object.value(presetVersionMember),
                                           std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max());
        if (version) {
            library.presetVersion = static_cast<int>(std::clamp<std::int64_t>(
                *version, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        } else {
            ++badMarkers;
        }
    }

    // Identifiers and entries alternate; a last identifier without its entry is a bad entry.
    const QJsonArray pairs = entries.toArray();
    int badEntries = 0;
    int renamedEntries = 0;
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        const std::optional<QUuid> id =
            pairs[i].isString() ? idFromText(pairs[i].toString()) : std::nullopt;
        std::optional<Entry> entry =
            i + 1 < pairs.size() ? decodeEntry(pairs[i + 1]) : std::nullopt;
        if (!id || !entry) {
            ++badEntries;
            continue;
        }
        // A command copied by hand with its identifier: the first keeps it, and with it every
        // gesture that chose it; the copy becomes a command of its own.
        QUuid own = *id;
        if (library.entries.count(own)) {
            own = QUuid::createUuid();
            ++renamedEntries;
        }
        library.entries.emplace(own, std::move(*entry));
    }

    int badSelections = 0;
    bool selectionsUnreadable = false;
    const QJsonValue selected = object.value(selectedMember);
    if (selected.isObject()) {
        library.selected = json::gestureTable<QUuid>(
            selected.toObject(),
            [](const QJsonValue& v) {
                return v.isString() ? idFromText(v.toString()) : std::nullopt;
            },
            badSelections);
    } else {
        selectionsUnreadable = !json::isAbsent(object, selectedMember);
    }

    if (badEntries > 0) {
        LoadNotes::drop(notes, QStringLiteral("command"), QStringLiteral("commands"), badEntries);
    }
    if (renamedEntries > 0 && notes) {
        notes->changed.push_back(
            renamedEntries == 1
                ? QStringLiteral("Two commands had the same ID; the second now has its own")
                : QStringLiteral("%1 commands had an ID that an earlier one has; each now has its "
                                 "own")
                      .arg(renamedEntries));
    }
    if (badSelections > 0 || selectionsUnreadable) {
        LoadNotes::drop(notes, QStringLiteral("gesture's command choice"),
                        QStringLiteral("gestures' command choices"), badSelections);
    }
    if (badMarkers > 0) {
        LoadNotes::drop(notes, QStringLiteral("record of the built-in commands offered"),
                        QStringLiteral("records of the built-in commands offered"), badMarkers);
    }
    return library;
}

CommandLibrary CommandLibrary::load(PreferencesStore& store, LoadNotes* notes) {
    LoadNotes own;
    LoadNotes& found = notes ? *notes : own;
    CommandLibrary library;
    if (const std::optional<QJsonValue> stored = store.table(storeKey)) {
        std::optional<CommandLibrary> decoded = fromJson(*stored, &found);
        if (decoded) {
            library = std::move(*decoded);
        } else {
            // Starts over with the built-in commands, once a copy of the old one is kept.
            LoadNotes::drop(&found, QStringLiteral("command library"), QStringLiteral("commands"),
                            0);
        }
    }
    const int version = library.presetVersion                      ? *library.presetVersion
                        : library.installedPresets.value_or(false) ? 1
                                                                   : 0;
    if (version >= currentPresetVersion) {
        return library;
    }
    const auto& batches = presetBatches();
    for (std::size_t batch = std::max(version, 0); batch < batches.size(); ++batch) {
        for (const PresetCommand& preset : batches[batch]) {
            const Entry entry{preset.name, QString(), preset.name, preset.chord};
            const QUuid id = QUuid::createUuid();
            // A name or phrase the user already has wins; that built-in is not offered again.
            if (library.valid(entry, id)) {
                library.entries.emplace(id, entry);
            }
        }
    }
    library.installedPresets = true;
    library.presetVersion = currentPresetVersion;
    // This save writes the whole file: whatever any loader left out must be kept first. Without
    // a copy nothing is saved, and the built-ins are offered again at the next start.
    if (found.anyChange()) {
        if (const std::optional<QString> problem = store.keepCopy().problem) {
            found.unsaved = problem;
            return library;
        }
    }
    if (std::optional<QString> problem = library.save(store)) {
        found.unsaved = std::move(problem);
    }
    return library;
}

std::optional<QString> CommandLibrary::save(PreferencesStore& store) const {
    return store.setTable(storeKey, toJson());
}

QString CommandLibrary::normalized(const QString& text) {
    return language::words(text).join(QLatin1Char(' '));
}

std::optional<QUuid> CommandLibrary::voiceID(const QString& text) const {
    const QString wanted = normalized(text);
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& [id, entry] : entries) {
        if (entry.phrase && normalized(*entry.phrase) == wanted) {
            return id;
        }
    }
    return std::nullopt;
}

bool CommandLibrary::valid(const Entry& entry, const QUuid& id) const {
    if (entry.phrase) {
        if (normalized(*entry.phrase).isEmpty()) {
            return false;
        }
        const std::optional<QUuid> owner = voiceID(*entry.phrase);
        if (owner && *owner != id) {
            return false;
        }
    }
    if (entry.name.trimmed().isEmpty()) {
        return false;
    }
    if (!entry.chord && entry.script.trimmed().isEmpty()) {
        return false;
    }
    QCollator collator = userCollator();
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QString name = entry.name.normalized(QString::NormalizationForm_C);
    return std::none_of(entries.begin(), entries.end(), [&](const auto& pair) {
        return pair.first != id &&
               collator.compare(pair.second.name.normalized(QString::NormalizationForm_C), name) ==
                   0;
    });
}

void CommandLibrary::remove(const QUuid& id) {
    entries.erase(id);
    std::erase_if(selected, [&](const auto& pair) { return pair.second == id; });
}

} // namespace kestrola
