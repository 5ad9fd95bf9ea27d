/*
 * Rewrites a space-separated phone string in one pass, judging each R and ER by its neighbours in
 * the input, so earlier changes to the output never affect later decisions.
 */
#include "language/AccentVariants.h"

#include <QSet>
#include <QStringList>

namespace kestrola {

namespace {

// The match is exact, so a phone with a stress digit such as "AA1" is not a vowel here. ER counts
// as one.
bool isVowel(const QString& phone) {
    static const QSet<QString> vowels = {
        QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"), QStringLiteral("AO"),
        QStringLiteral("AW"), QStringLiteral("AY"), QStringLiteral("EH"), QStringLiteral("ER"),
        QStringLiteral("EY"), QStringLiteral("IH"), QStringLiteral("IY"), QStringLiteral("OW"),
        QStringLiteral("OY"), QStringLiteral("UH"), QStringLiteral("UW")};
    return vowels.contains(phone);
}

} // namespace

QString AccentVariants::nonRhotic(const QString& phones) {
    const QStringList in = phones.split(u' ', Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const bool vowelNext = i + 1 < in.size() && isVowel(in[i + 1]);
        const bool vowelBefore = i > 0 && isVowel(in[i - 1]);
        // "K AA R" loses its R, while "K AE R IY" keeps it because IY follows.
        if (in[i] == QLatin1String("R") && vowelBefore && !vowelNext) {
            continue;
        }
        if (in[i] == QLatin1String("ER") && !vowelNext) {
            out.append(QStringLiteral("AH"));
            continue;
        }
        out.append(in[i]);
    }
    return out.join(u' ');
}

} // namespace kestrola
