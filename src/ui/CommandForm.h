#pragma once

#include "keys/Hotkey.h"
#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kestrola {

// What the command editor's form holds, and the rules it is saved by. The library decides what
// may be stored (CommandLibrary::valid); the form adds the voice grammar's own phrases and the
// phrase a voice command cannot do without.
struct CommandForm {
    QString phrase; // as typed
    QString name;   // as typed
    bool isShortcut = false;
    std::optional<Hotkey::Chord> chord;
    QString script; // as typed; kept while the shortcut kind is chosen, stored only without it

    // The form for the library's entry under `id`, or an empty one.
    static CommandForm of(const CommandLibrary& library, const QUuid& id);

    QString trimmedPhrase() const;
    // The name field, or the phrase when the field is blank.
    QString storedName() const;
    // What Save stores: the script exactly as typed, the phrase trimmed (none when blank).
    CommandLibrary::Entry candidate() const;

    // Whether the editor was opened without a gesture for an identifier the library does not have.
    static bool newVoiceCommand(const CommandLibrary& library, std::optional<int> gesture,
                                const QUuid& id);
    // Whether the phrase is one the voice grammar answers itself ("Cancel", "Open Firefox"…).
    bool builtInPhrase(const std::vector<Assignment>& apps) const;
    // Whether the form is complete: a name to store and something to run or send.
    bool filled() const;

    bool canSave(const CommandLibrary& library, const std::vector<Assignment>& apps,
                 std::optional<int> gesture, const QUuid& id) const;
    // The one warning the form shows, or empty: a built-in phrase, or a complete form that the
    // library refuses. An incomplete form says nothing; its Save button is off.
    QString message(const CommandLibrary& library, const std::vector<Assignment>& apps,
                    const QUuid& id) const;
};

} // namespace kestrola
