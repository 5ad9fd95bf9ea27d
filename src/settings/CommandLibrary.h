#pragma once

#include "keys/Hotkey.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>

namespace kestrola {

class PreferencesStore;
struct LoadNotes;

// The user's own commands: each runs a shell script or sends a keyboard shortcut, and may have a
// voice phrase. Stored whole under "commands".
struct CommandLibrary {
    struct Entry {
        QString name;   // unique in the library, ignoring case
        QString script; // empty for a keyboard shortcut
        std::optional<QString> phrase;
        std::optional<Hotkey::Chord> chord; // present: the entry is a keyboard shortcut
        // Members of the stored entry, and of its chord, that this version does not read: saved
        // back as they were.
        QJsonObject unknownMembers;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // How many batches of built-in commands there are; a library at this version is complete.
    static constexpr int currentPresetVersion = 4;

    std::optional<bool> installedPresets; // older marker: true counts as one batch offered
    std::optional<int> presetVersion;     // how many batches have been offered
    std::map<QUuid, Entry> entries;
    std::map<int, QUuid> selected; // gesture number → entry
    QJsonObject unknownMembers;    // of the stored library, saved back as they were

    friend bool operator==(const CommandLibrary&, const CommandLibrary&) = default;

    // The stored library, with the built-in batches it has not been offered yet added and then
    // saved. What cannot be read is left out and recorded in `notes`; a library that cannot be
    // read at all starts over. Before a save that would replace anything left out (here, or by a
    // loader before, as `notes` tells), the store keeps a copy; when it cannot, nothing is saved.
    // A save that fails is recorded in `notes` too.
    static CommandLibrary load(PreferencesStore& store, LoadNotes* notes = nullptr);
    // Gives the store's message when the library could not be made durable.
    std::optional<QString> save(PreferencesStore& store) const;

    // The stored form, and back: nothing unless `library` is a JSON object with an "entries"
    // array; otherwise everything that decodes, with what does not recorded in `notes`.
    QJsonObject toJson() const;
    static std::optional<CommandLibrary> fromJson(const QJsonValue& library,
                                                  LoadNotes* notes = nullptr);
    // The same as the stored form's compact JSON bytes.
    QByteArray encode() const;
    static std::optional<CommandLibrary> decode(const QByteArray& data, LoadNotes* notes = nullptr);

    // Whether `entry` may be stored under `id`: a phrase with words that no other entry has, a
    // name that is not blank and that no other entry has (ignoring case), and a script that is
    // not blank unless the entry is a shortcut.
    bool valid(const Entry& entry, const QUuid& id) const;

    // The entry whose phrase has the same words as `text`, if any.
    std::optional<QUuid> voiceID(const QString& text) const;

    // Removes the entry and every gesture's selection of it.
    void remove(const QUuid& id);

    // The words of `text` (language::words, as voice commands split them) joined by single
    // spaces; two phrases match when these are equal.
    static QString normalized(const QString& text);

    // The canonical identifier text: upper-case 8-4-4-4-12 hexadecimal digits.
    static QString idText(const QUuid& id);
    static std::optional<QUuid> idFromText(const QString& text);

    static const QString storeKey; // "commands"
};

} // namespace kestrola
