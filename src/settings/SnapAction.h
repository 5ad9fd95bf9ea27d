#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace kestrola {

class PreferencesStore;
struct LoadNotes;

// The kind of action a gesture runs. The raw values are the stored form.
class SnapAction {
public:
    enum Value : std::uint8_t { hotkey, app, command, voice, disabled };

    constexpr SnapAction(Value value)
        : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // The case whose raw value is exactly `raw` (case-sensitive), or none.
    static std::optional<SnapAction> fromRawValue(const QString& raw);
    QString rawValue() const;

    // Every case, in the order menus list them.
    static const std::array<SnapAction, 5>& allCases();

    // The action of each of the gestures 1, 2 and 3: the stored choice, else a default derived
    // from the stored assignments and the legacy double-snap switch. Never writes.
    static std::map<int, SnapAction> load(const PreferencesStore& store,
                                          LoadNotes* notes = nullptr);

    // Stores this action as the choice of `gesture`.
    // Gives the store's message when the value could not be made durable.
    std::optional<QString> save(int gesture, PreferencesStore& store) const;

    // "snapAction." followed by the gesture number.
    static QString key(int gesture);

private:
    Value value_;
};

} // namespace kestrola
