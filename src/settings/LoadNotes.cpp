/*
 * Collects what loading left out and words it as one sentence for the user.
 */
#include "settings/LoadNotes.h"

#include <QStringList>

namespace kestrola {

void LoadNotes::drop(LoadNotes* notes, QString singular, QString plural, int entries) {
    if (notes) {
        notes->dropped.push_back({std::move(singular), std::move(plural), entries});
    }
}

void LoadNotes::dropValue(LoadNotes* notes, QString name) {
    if (notes) {
        notes->dropped.push_back({name, name, 0, true});
    }
}

QString LoadNotes::droppedText(const QString& storeName) const {
    if (dropped.empty()) {
        return {};
    }
    QStringList parts;
    for (const Dropped& d : dropped) {
        // 0 stands for a whole table or, from dropValue, for a single value, whose name fills both
        // singular and plural.
        if (d.entries == 0) {
            parts << QStringLiteral("the ") + d.plural;
        } else if (d.entries == 1) {
            parts << QStringLiteral("one ") + d.singular;
        } else {
            parts << QStringLiteral("%1 %2").arg(d.entries).arg(d.plural);
        }
    }
    const QString last = parts.takeLast();
    QString what = parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + " and " + last;
    what[0] = what[0].toUpper();
    // The verb is singular only for one record of one entry or one value; two records of one entry
    // each give "were".
    const bool one =
        dropped.size() == 1 && (dropped.front().entries == 1 || dropped.front().single);
    // All three texts go in by one arg call, so a %1 inside storeName stays as it is.
    return QStringLiteral("%1 in %2 could not be read and %3 dropped")
        .arg(what, storeName, one ? QStringLiteral("was") : QStringLiteral("were"));
}

} // namespace kestrola
