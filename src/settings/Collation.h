#pragma once

#include <QCollator>

namespace kestrola {

// A collator for the user's locale. The C locale (usual in minimal sessions) compares code
// units and ignores numeric mode, which would sort "App 10" before "App 2"; names are then
// ordered by the root rules of the Unicode collation instead, as a file browser would.
inline QCollator userCollator() {
    const QLocale locale;
    if (locale.language() == QLocale::C) {
        return QCollator(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    return QCollator(locale);
}

} // namespace kestrola
