#include "settings/SnapAction.h"

#include "platform/PreferencesStore.h"
#include "settings/Assignment.h"
#include "settings/LoadNotes.h"

namespace kestrola {

namespace {

constexpr const char* rawValues[] = {"hotkey", "app", "command", "voice", "disabled"};

// The raw value that the hotkey action had before it was renamed.
const QString legacyHotkeyRawValue = QStringLiteral("gemini");
const QString legacyDoubleSnapKey = QStringLiteral("geminiDoubleSnap");

} // namespace

std::optional<SnapAction> SnapAction::fromRawValue(const QString& raw) {
    for (SnapAction action : allCases()) {
        if (raw == QLatin1String(rawValues[action.value()])) {
            return action;
        }
    }
    return std::nullopt;
}

QString SnapAction::rawValue() const {
    return QString::fromLatin1(rawValues[value_]);
}

const std::array<SnapAction, 5>& SnapAction::allCases() {
    static const std::array<SnapAction, 5> cases = {hotkey, app, command, voice, disabled};
    return cases;
}

QString SnapAction::key(int gesture) {
    return QStringLiteral("snapAction.") + QString::number(gesture);
}

std::map<int, SnapAction> SnapAction::load(const PreferencesStore& store, LoadNotes* notes) {
    const std::map<int, Assignment> assignments = Assignment::load(store);
    // Only a stored Boolean false turns the old double-snap hotkey off.
    const std::optional<PreferenceValue> legacy = store.object(legacyDoubleSnapKey);
    const bool legacyDoubleSnap =
        !legacy || !std::holds_alternative<bool>(*legacy) || std::get<bool>(*legacy);

    std::map<int, SnapAction> actions = {
        {1, disabled},
        {2, legacyDoubleSnap ? hotkey : (assignments.count(2) ? app : disabled)},
        {3, assignments.count(3) ? app : disabled},
    };
    int unreadable = 0;
    for (auto& [gesture, action] : actions) {
        const std::optional<PreferenceValue> stored = store.object(key(gesture));
        if (!stored) {
            continue;
        }
        // "App" does nothing and a number counts as no choice, as they always have; either way
        // the file is kept before the gesture's next change replaces the value.
        const QString* raw = std::get_if<QString>(&*stored);
        if (!raw) {
            ++unreadable;
        } else if (*raw == legacyHotkeyRawValue) {
            action = hotkey;
        } else if (const std::optional<SnapAction> known = fromRawValue(*raw)) {
            action = *known;
        } else {
            action = disabled;
            ++unreadable;
        }
    }
    if (unreadable > 0) {
        LoadNotes::drop(notes, QStringLiteral("gesture's action"),
                        QStringLiteral("gestures' actions"), unreadable);
    }
    return actions;
}

std::optional<QString> SnapAction::save(int gesture, PreferencesStore& store) const {
    return store.setObject(key(gesture), rawValue());
}

} // namespace kestrola
