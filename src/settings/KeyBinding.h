#pragma once

#include "keys/Hotkey.h"

#include <QByteArray>
#include <QJsonObject>

#include <map>
#include <optional>

namespace kestrola {

class PreferencesStore;
struct LoadNotes;

// The hotkey choice of one gesture. The recorded chord stays in the binding when another preset
// is picked, so that choosing "Custom" again brings it back.
struct KeyBinding {
    Hotkey shortcut = Hotkey::rightCommand; // a double tap of the right Ctrl key
    std::optional<Hotkey::Chord> custom;
    // Members of the stored entry, and of its chord, that this version does not read: saved back
    // as they were.
    QJsonObject unknownMembers;

    friend bool operator==(const KeyBinding& a, const KeyBinding& b) {
        return a.shortcut == b.shortcut && a.custom == b.custom;
    }

    // The stored bindings ("hotkeys"), with every gesture of 1, 2 and 3 that has none filled from
    // the legacy shortcut and chord. Entries for other gestures are kept. A stored entry that
    // cannot be read is left out (and so filled like a missing one) and recorded in `notes`.
    // Never writes.
    static std::map<int, KeyBinding> load(const PreferencesStore& store,
                                          LoadNotes* notes = nullptr);

    // Writes the whole table under "hotkeys".
    // Gives the store's message when the table could not be made durable.
    static std::optional<QString> save(const std::map<int, KeyBinding>& table,
                                       PreferencesStore& store);

    // The stored form of a bindings table, and back; decoding gives nothing when `table` is no
    // JSON object, and otherwise the entries that decode, with the number of those that do not
    // in `dropped`.
    static QJsonObject toJson(const std::map<int, KeyBinding>& table);
    static std::optional<std::map<int, KeyBinding>> fromJson(const QJsonValue& table,
                                                             int* dropped = nullptr);
    // The same as the stored form's compact JSON bytes.
    static QByteArray encode(const std::map<int, KeyBinding>& table);
    static std::optional<std::map<int, KeyBinding>> decode(const QByteArray& data,
                                                           int* dropped = nullptr);

    static const QString storeKey; // "hotkeys"
};

} // namespace kestrola
