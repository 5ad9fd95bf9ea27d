#pragma once

#include "actions/Hotkey.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace kestrola {

class PreferencesStore;

// The hotkey choice of one gesture. The recorded chord stays in the binding when another preset
// is picked, so that choosing "Custom" again brings it back.
struct KeyBinding {
    Hotkey shortcut = Hotkey::rightCommand;
    std::optional<Hotkey::Chord> custom;

    friend bool operator==(const KeyBinding& a, const KeyBinding& b) {
        return a.shortcut == b.shortcut && a.custom == b.custom;
    }

    // The stored bindings ("hotkeys"), with every gesture of 1, 2 and 3 that has none filled from
    // the legacy shortcut and chord. Entries for other gestures are kept. Never writes.
    static std::map<int, KeyBinding> load(const PreferencesStore& store);

    // Writes the whole table under "hotkeys".
    // Gives the store's message when the table could not be made durable.
    static std::optional<QString> save(const std::map<int, KeyBinding>& table,
                                       PreferencesStore& store);

    // The stored form of a bindings table, and back; decoding gives nothing unless every entry
    // decodes.
    static QByteArray encode(const std::map<int, KeyBinding>& table);
    static std::optional<std::map<int, KeyBinding>> decode(const QByteArray& data);

    static const QString storeKey; // "hotkeys"
};

} // namespace kestrola
