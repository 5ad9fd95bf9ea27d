#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace kestrola {

// One stored value. The type is part of the value: a Boolean never reads back as a number or a
// text, and binary data never reads back as a text.
using PreferenceValue = std::variant<bool, double, QString, QByteArray>;

// The user's persistent key-value store for settings, one flat map from text keys to values.
// Reads never fail: a missing or unreadable value is simply absent. Writes replace the value and
// are kept across runs; a write the store could not make durable returns a one-line message (the
// value stays in memory for this run). Used from the main thread.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The stored value of whatever type, or nothing.
    virtual std::optional<PreferenceValue> object(const QString& key) const = 0;

    // Stores `value` under `key`; nothing removes the key.
    virtual std::optional<QString> setObject(const QString& key,
                                             std::optional<PreferenceValue> value) = 0;

    // The stored text, or nothing when the key is absent or holds another type.
    std::optional<QString> string(const QString& key) const { return as<QString>(object(key)); }

    // The stored binary data, or nothing when the key is absent or holds another type.
    std::optional<QByteArray> data(const QString& key) const { return as<QByteArray>(object(key)); }

private:
    template <typename T> static std::optional<T> as(const std::optional<PreferenceValue>& value) {
        if (value && std::holds_alternative<T>(*value)) {
            return std::get<T>(*value);
        }
        return std::nullopt;
    }
};

} // namespace kestrola
