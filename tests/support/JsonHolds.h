#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kestrola::test {

// Whether `whole` holds everything `part` does: objects member by member (`whole` may have more),
// anything else exactly. On a miss, `where` (when given) gets the path to the member that differs.
inline bool holds(const QJsonValue& whole, const QJsonValue& part, QString* where = nullptr) {
    if (!part.isObject() || !whole.isObject()) {
        return whole == part;
    }
    const QJsonObject inside = whole.toObject();
    const QJsonObject wanted = part.toObject();
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (!inside.contains(it.key()) || !holds(inside.value(it.key()), it.value(), where)) {
            if (where) {
                where->prepend(u'/' + it.key());
            }
            return false;
        }
    }
    return true;
}

} // namespace kestrola::test
