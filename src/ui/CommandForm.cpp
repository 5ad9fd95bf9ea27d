/*
 * Turns a library entry into editable form values and back, and decides whether the result may be
 * saved. of() fills the form, candidate() builds the entry to store, and canSave() and message()
 * both test that same candidate, so the warning and the Save button follow the same library rule.
 */
#include "ui/CommandForm.h"

#include "voice/VoiceCommand.h"

namespace kestrola {

CommandForm CommandForm::of(const CommandLibrary& library, const QUuid& id) {
    CommandForm form;
    const auto found = library.entries.find(id);
    if (found == library.entries.end()) {
        return form;
    }
    const CommandLibrary::Entry& entry = found->second;
    form.phrase = entry.phrase.value_or(QString());
    form.name = entry.name;
    // The kind is not stored separately: an entry with a chord is a shortcut.
    form.isShortcut = entry.chord.has_value();
    form.chord = entry.chord;
    form.script = entry.script;
    return form;
}

QString CommandForm::trimmedPhrase() const {
    return phrase.trimmed();
}

// With the name "  " and the phrase " Open mail ", this gives "Open mail"; with both blank it is
// empty.
QString CommandForm::storedName() const {
    const QString typed = name.trimmed();
    return typed.isEmpty() ? trimmedPhrase() : typed;
}

// Only the chosen kind's content goes into the entry, while the form keeps the other.
CommandLibrary::Entry CommandForm::candidate() const {
    CommandLibrary::Entry entry;
    entry.name = storedName();
    entry.script = isShortcut ? QString() : script;
    const QString spoken = trimmedPhrase();
    if (!spoken.isEmpty()) {
        entry.phrase = spoken;
    }
    if (isShortcut) {
        entry.chord = chord;
    }
    return entry;
}

bool CommandForm::newVoiceCommand(const CommandLibrary& library, std::optional<int> gesture,
                                  const QUuid& id) {
    return !gesture && !library.entries.count(id);
}

bool CommandForm::builtInPhrase(const std::vector<Assignment>& apps) const {
    const QString spoken = trimmedPhrase();
    // A blank phrase is never treated as built in.
    return !spoken.isEmpty() &&
           VoiceCommand::parse(spoken, apps, false).kind() != VoiceCommand::Kind::unknown;
}

bool CommandForm::filled() const {
    // The script is not trimmed, so one made only of spaces counts as content here.
    const bool content = isShortcut ? chord.has_value() : !script.isEmpty();
    return !storedName().isEmpty() && content;
}

bool CommandForm::canSave(const CommandLibrary& library, const std::vector<Assignment>& apps,
                          std::optional<int> gesture, const QUuid& id) const {
    if (builtInPhrase(apps)) {
        return false;
    }
    if (newVoiceCommand(library, gesture, id) && trimmedPhrase().isEmpty()) {
        return false;
    }
    return library.valid(candidate(), id);
}

QString CommandForm::message(const CommandLibrary& library, const std::vector<Assignment>& apps,
                             const QUuid& id) const {
    // Tested first, so this warning appears even while the rest of the form is incomplete.
    if (builtInPhrase(apps)) {
        return QStringLiteral("That phrase is a built-in voice command.");
    }
    // A voice command still without its phrase is merely incomplete: it says nothing either.
    if (filled() && !library.valid(candidate(), id)) {
        return QStringLiteral("Use a unique name and voice phrase.");
    }
    return {};
}

} // namespace kestrola
