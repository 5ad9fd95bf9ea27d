#pragma once

#include "keys/Hotkey.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace kestrola::json {

// The decoders of one value are strict: a required member that is missing or has the wrong type
// gives nothing. Optional members that are absent or null count as absent. Tables are read entry
// by entry, so one bad entry costs only itself.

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
inline const QStringList chordMembers = {QStringLiteral("key"), QStringLiteral("flags"),
                                         QStringLiteral("label")};
QJsonObject chordObject(const Hotkey::Chord& chord);
std::optional<Hotkey::Chord> chord(const QJsonValue& value);

// Parses `data` as one JSON object; nothing for anything else.
std::optional<QJsonObject> parseObject(const QByteArray& data);
QByteArray compact(const QJsonObject& object);

// The members of `object` that are not among `known`, so that a save can write back what a hand
// or a newer version put there. A known member that is an object and has members outside
// `knownInside` keeps those under its own name.
QJsonObject unknownMembers(const QJsonObject& object, const QStringList& known,
                           const QStringList& knownInside = {});
// Adds `unknown` (as unknownMembers gave it) to `object`: members it does not write, and inside a
// member it writes as an object, what that member had besides. A known member it no longer
// writes stays out.
void addUnknownMembers(QJsonObject& object, const QJsonObject& unknown, const QStringList& known);

// A table keyed by gesture number, each member decoded by `decode`. Members that are no gesture
// number or do not decode are left out and counted in `dropped`. A gesture given twice ("2" and
// "02") is read from its plain decimal spelling when it has one, else from the first spelling in
// the object's order; the others count as dropped.
template <typename T, typename Decode>
std::map<int, T> gestureTable(const QJsonObject& object, Decode decode, int& dropped) {
    std::map<int, T> table;
    std::map<int, bool> plainSpelling;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<int> number = gestureNumber(it.key());
        std::optional<T> value = number ? decode(it.value()) : std::nullopt;
        if (!value) {
            ++dropped;
            continue;
        }
        const bool plain = it.key() == QString::number(*number);
        if (const auto earlier = plainSpelling.find(*number); earlier != plainSpelling.end()) {
            ++dropped;
            if (earlier->second || !plain) {
                continue;
            }
        }
        plainSpelling[*number] = plain;
        table.insert_or_assign(*number, std::move(*value));
    }
    return table;
}

} // namespace kestrola::json
