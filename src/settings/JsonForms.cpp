#include "settings/JsonForms.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>
#include <limits>

namespace kestrola::json {

std::optional<int> gestureNumber(const QString& memberName) {
    QStringView digits(memberName);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong magnitude = digits.toLongLong(&ok);
    const qlonglong value = negative ? -magnitude : magnitude;
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<QString> string(const QJsonObject& object, const QString& member) {
    const QJsonValue value = object.value(member);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> boolean(const QJsonObject& object, const QString& member) {
    const QJsonValue value = object.value(member);
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

bool isAbsent(const QJsonObject& object, const QString& member) {
    const QJsonValue value = object.value(member);
    return value.isUndefined() || value.isNull();
}

std::optional<std::int64_t> integer(const QJsonValue& value, std::int64_t minimum,
                                    std::int64_t maximum) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Integers that fit are held exactly; only others arrive as floating point.
    const QVariant held = value.toVariant();
    std::int64_t result = 0;
    if (held.typeId() == QMetaType::LongLong) {
        result = held.toLongLong();
    } else {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) {
            return std::nullopt;
        }
        result = static_cast<std::int64_t>(d);
    }
    if (result < minimum || result > maximum) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::uint64_t> unsignedInteger(const QJsonValue& value) {
    if (auto exact = integer(value, 0, std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::uint64_t>(*exact);
    }
    // Values above the signed range can only have come as floating point, which rounds the
    // largest masks up to 2^64: that is what the writer gives for them, so it reads as the top
    // mask.
    if (value.isDouble()) {
        const double d = value.toDouble();
        constexpr double twoTo64 = 18446744073709551616.0;
        if (d == twoTo64) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        if (std::isfinite(d) && d == std::floor(d) && d >= 9.2e18 && d < twoTo64) {
            return static_cast<std::uint64_t>(d);
        }
    }
    return std::nullopt;
}

QJsonObject chordObject(const Hotkey::Chord& chord) {
    QJsonObject object;
    object.insert(QStringLiteral("key"), static_cast<qint64>(chord.key));
    if (chord.flags <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        object.insert(QStringLiteral("flags"), static_cast<qint64>(chord.flags));
    } else {
        object.insert(QStringLiteral("flags"), static_cast<double>(chord.flags));
    }
    object.insert(QStringLiteral("label"), chord.label);
    return object;
}

std::optional<Hotkey::Chord> chord(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto key = integer(object.value(QStringLiteral("key")), 0, 65535);
    const auto flags = unsignedInteger(object.value(QStringLiteral("flags")));
    const auto label = string(object, QStringLiteral("label"));
    if (!key || !flags || !label) {
        return std::nullopt;
    }
    return Hotkey::Chord{static_cast<std::uint16_t>(*key), *flags, *label};
}

QJsonObject unknownMembers(const QJsonObject& object, const QStringList& known,
                           const QStringList& knownInside) {
    QJsonObject unknown;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            unknown.insert(it.key(), it.value());
        } else if (it.value().isObject() && !knownInside.isEmpty()) {
            const QJsonObject inside = unknownMembers(it.value().toObject(), knownInside);
            if (!inside.isEmpty()) {
                unknown.insert(it.key(), inside);
            }
        }
    }
    return unknown;
}

void addUnknownMembers(QJsonObject& object, const QJsonObject& unknown, const QStringList& known) {
    for (auto it = unknown.constBegin(); it != unknown.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            if (!object.contains(it.key())) {
                object.insert(it.key(), it.value());
            }
            continue;
        }
        const QJsonValue written = object.value(it.key());
        if (!written.isObject() || !it.value().isObject()) {
            continue;
        }
        QJsonObject inside = written.toObject();
        const QJsonObject extra = it.value().toObject();
        for (auto member = extra.constBegin(); member != extra.constEnd(); ++member) {
            if (!inside.contains(member.key())) {
                inside.insert(member.key(), member.value());
            }
        }
        object.insert(it.key(), inside);
    }
}

std::optional<QJsonObject> parseObject(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace kestrola::json
