#pragma once

#include "actions/Hotkey.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>

namespace kestrola::json {

// The decoders are strict, as the stored forms are read whole or not at all: a required member
// that is missing or has the wrong type gives nothing. Optional members that are absent or null
// count as absent.

// A gesture number written as a decimal member name ("1", "2", "-3", "+4").
std::optional<int> gestureNumber(const QString& memberName);

std::optional<QString> string(const QJsonObject& object, const QString& member);
std::optional<bool> boolean(const QJsonObject& object, const QString& member);
// An integral JSON number in [minimum, maximum].
std::optional<std::int64_t> integer(const QJsonValue& value, std::int64_t minimum,
                                    std::int64_t maximum);
std::optional<std::uint64_t> unsignedInteger(const QJsonValue& value);
bool isAbsent(const QJsonObject& object, const QString& member);

// The chord object: {"key": 0…65535, "flags": unsigned 64-bit, "label": text}.
QJsonObject chordObject(const Hotkey::Chord& chord);
std::optional<Hotkey::Chord> chord(const QJsonValue& value);

// Parses `data` as one JSON object; nothing for anything else.
std::optional<QJsonObject> parseObject(const QByteArray& data);
QByteArray compact(const QJsonObject& object);

// A table keyed by gesture number, each member decoded by `decode`; nothing when any member
// fails.
template <typename T, typename Decode>
std::optional<std::map<int, T>> gestureTable(const QJsonObject& object, Decode decode) {
    std::map<int, T> table;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<int> number = gestureNumber(it.key());
        if (!number) {
            return std::nullopt;
        }
        std::optional<T> value = decode(it.value());
        if (!value) {
            return std::nullopt;
        }
        table.insert_or_assign(*number, std::move(*value));
    }
    return table;
}

} // namespace kestrola::json
