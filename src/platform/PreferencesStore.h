#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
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
    // Where a copy of the stored settings was kept, or why none could be.
    struct KeptCopy {
        QString place; // as people would look for it (a file path); empty when none was kept
        std::optional<QString> problem;
    };

    virtual ~PreferencesStore() = default;

    // The stored value of whatever type, or nothing.
    virtual std::optional<PreferenceValue> object(const QString& key) const = 0;

    // Stores `value` under `key`; nothing removes the key.
    virtual std::optional<QString> setObject(const QString& key,
                                             std::optional<PreferenceValue> value) = 0;

    // Why nothing stored could be used (the store then starts empty), in one line for people.
    virtual std::optional<QString> loadProblem() const = 0;

    // What the store read otherwise than it was written, with the stored form kept (as by
    // keepCopy) before the first write, in one sentence for people (no full stop); empty when
    // nothing.
    virtual QString readNote() const { return {}; }

    // The name of the store in messages ("settings.json").
    virtual QString name() const = 0;

    // For a reader that found stored values it could not read and left out: keeps what the store
    // held when it was opened where the user can find it, before a write replaces it. Every call
    // of a run gives the same copy, and an identical copy from an earlier run is reused. When no
    // copy can be kept, `problem` says why and writes fail until a later call succeeds, so that
    // nothing the user had is overwritten.
    virtual KeptCopy keepCopy() = 0;

    // A settings table: a JSON object or array, handed over as that value. A store that keeps
    // JSON itself embeds it as it is; the others keep it as binary data, its compact JSON. Either
    // way it reads back with table() and, as that binary data, with object() and data().
    virtual std::optional<QString> setTable(const QString& key, const QJsonValue& table) {
        const QJsonDocument document =
            table.isArray() ? QJsonDocument(table.toArray()) : QJsonDocument(table.toObject());
        return setObject(key, document.toJson(QJsonDocument::Compact));
    }

    // The table stored under `key`: nothing when the key is absent; the JSON object or array
    // when the value is one (also binary data whose bytes are one); an undefined value for
    // anything else, which no reader of a table can use.
    virtual std::optional<QJsonValue> table(const QString& key) const {
        const std::optional<PreferenceValue> stored = object(key);
        if (!stored) {
            return std::nullopt;
        }
        const QByteArray* bytes = std::get_if<QByteArray>(&*stored);
        QJsonParseError error;
        const QJsonDocument document =
            bytes ? QJsonDocument::fromJson(*bytes, &error) : QJsonDocument();
        if (!bytes || error.error != QJsonParseError::NoError ||
            !(document.isArray() || document.isObject())) {
            return QJsonValue(QJsonValue::Undefined);
        }
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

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
