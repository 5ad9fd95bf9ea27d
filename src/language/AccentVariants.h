#pragma once

#include <QString>

namespace kestrola {

// Pronunciations as speakers of other accents say them, for a dictionary written for one.
struct AccentVariants {
    // The en-us dictionary spells the R after a vowel that most of England, Wales, Australia,
    // New York and the Caribbean do not say: "S T AA R T" is "S T AA T" there, and an R-coloured
    // vowel at the end of a syllable is a plain one ("N EH V ER" is "N EH V AH"). An R or ER that
    // a vowel follows stays, as those speakers say it too. The same text when nothing changes.
    static QString nonRhotic(const QString& phones);
};

} // namespace kestrola
