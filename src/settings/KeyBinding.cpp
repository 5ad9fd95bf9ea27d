/*
 * Turns the table of gesture hotkeys into JSON and back, and reads and writes it in the
 * preferences store. Loading passes the stored value through fromJson, which has each entry
 * decoded by decodeBinding, and then fills gaps from the two legacy keys; saving goes through
 * toJson to setTable. Members that decoding does not know travel in unknownMembers from the read
 * to the next write. The byte forms wrap the same two conversions.
 */
#include "settings/KeyBinding.h"

#include "platform/PreferencesStore.h"
#include "settings/JsonForms.h"
#include "settings/LoadNotes.h"

namespace kestrola {

namespace {

const QString legacyShortcutKey = QStringLiteral("geminiShortcut");
const QString legacyChordKey = QStringLiteral("geminiChord");
const QString shortcutMember = QStringLiteral("shortcut");
const QString customMember = QStringLiteral("custom");

// All or nothing for one entry: an unknown shortcut or a bad chord rejects it whole, and
// gestureTable counts it as dropped.
std::optional<KeyBinding> decodeBinding(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const std::optional<QString> raw = json::string(object, shortcutMember);
    const std::optional<Hotkey> shortcut = raw ? Hotkey::fromRawValue(*raw) : std::nullopt;
    if (!shortcut) {
        return std::nullopt;
    }
    // The chord's member names are passed too, so extra members inside the custom object are kept
    // like those of the entry itself.
    KeyBinding binding{
        *shortcut, std::nullopt,
        json::unknownMembers(object, {shortcutMember, customMember}, json::chordMembers)};
    if (!json::isAbsent(object, customMember)) {
        binding.custom = json::chord(object.value(customMember));
        if (!binding.custom) {
            return std::nullopt;
        }
    }
    return binding;
}

} // namespace

const QString KeyBinding::storeKey = QStringLiteral("hotkeys");

QJsonObject KeyBinding::toJson(const std::map<int, KeyBinding>& table) {
    QJsonObject object;
    for (const auto& [gesture, binding] : table) {
        QJsonObject entry{{shortcutMember, binding.shortcut.rawValue()}};
        if (binding.custom) {
            entry.insert(customMember, json::chordObject(*binding.custom));
        }
        // Runs after the known members are set, since it merges into custom only when the entry
        // already holds it as an object.
        json::addUnknownMembers(entry, binding.unknownMembers, {shortcutMember, customMember});
        object.insert(QString::number(gesture), entry);
    }
    return object;
}

std::optional<std::map<int, KeyBinding>> KeyBinding::fromJson(const QJsonValue& table,
                                                              int* dropped) {
    if (!table.isObject()) {
        return std::nullopt;
    }
    int bad = 0;
    std::map<int, KeyBinding> decoded =
        json::gestureTable<KeyBinding>(table.toObject(), decodeBinding, bad);
    // Overwritten, not added to, and left untouched when the table is no object, so callers start
    // it at 0.
    if (dropped) {
        *dropped = bad;
    }
    return decoded;
}

QByteArray KeyBinding::encode(const std::map<int, KeyBinding>& table) {
    return json::compact(toJson(table));
}

std::optional<std::map<int, KeyBinding>> KeyBinding::decode(const QByteArray& data, int* dropped) {
    const std::optional<QJsonObject> object = json::parseObject(data);
    return object ? fromJson(*object, dropped) : std::nullopt;
}

std::map<int, KeyBinding> KeyBinding::load(const PreferencesStore& store, LoadNotes* notes) {
    const Hotkey legacyShortcut = Hotkey::fromRawValue(store.string(legacyShortcutKey).value_or(""))
                                      .value_or(Hotkey::rightCommand);
    std::optional<Hotkey::Chord> legacyChord;
    if (const std::optional<QJsonValue> chord = store.table(legacyChordKey)) {
        legacyChord = json::chord(*chord);
    }

    std::map<int, KeyBinding> table;
    if (const std::optional<QJsonValue> stored = store.table(storeKey)) {
        int dropped = 0;
        std::optional<std::map<int, KeyBinding>> decoded = fromJson(*stored, &dropped);
        if (!decoded || dropped > 0) {
            // A stored value that is no object is noted with 0 entries, which droppedText words as
            // the whole table.
            LoadNotes::drop(notes, QStringLiteral("gesture's hotkey"),
                            QStringLiteral("gestures' hotkeys"), decoded ? dropped : 0);
        }
        table = std::move(decoded).value_or(std::map<int, KeyBinding>{});
    }
    for (int gesture = 1; gesture <= 3; ++gesture) {
        // try_emplace leaves a stored binding alone: with entries for 2 and 5, gestures 1 and 3
        // take the legacy values and the result holds 1, 2, 3 and 5.
        table.try_emplace(gesture, KeyBinding{legacyShortcut, legacyChord});
    }
    return table;
}

std::optional<QString> KeyBinding::save(const std::map<int, KeyBinding>& table,
                                        PreferencesStore& store) {
    return store.setTable(storeKey, toJson(table));
}

} // namespace kestrola
