/*
 * Works out how a mixed-case name may be spoken. The word is cut at its case changes, each piece
 * is then either spelled letter by letter or kept as a word, and the lower-cased whole is added as
 * a second way. The letter names come from a separate table lookup that shares no state with this.
 */
#include "language/NameSayings.h"

#include <algorithm>

namespace kestrola {

namespace {

bool allCapitals(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isUpper(); });
}

// The word cut where its case changes: before a capital that follows a small letter
// ("KeePass" into Kee, Pass), and before the last of a run of capitals that a small letter
// follows ("XMLHttp" into XML, Http).
QStringList segments(const QString& written) {
    QStringList result;
    QString current;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QChar c = written[i];
        // In "KeePassXC" the cuts fall before P and X, which follow small letters, but not before
        // C, which has no small letter after it: Kee, Pass, XC.
        const bool cut =
            !current.isEmpty() && c.isUpper() &&
            (current.back().isLower() ||
             (i + 1 < written.size() && written[i + 1].isLower() && current.back().isUpper()));
        if (cut) {
            result << current;
            current.clear();
        }
        current += c;
    }
    if (!current.isEmpty()) {
        result << current;
    }
    return result;
}

// A single character counts as spelled in either case, so the q of "qBittorrent" is a letter.
// Capitals count up to the length limit.
bool spelled(const QString& segment) {
    return segment.size() == 1 ||
           (allCapitals(segment) && segment.size() <= NameSayings::longestSpelled);
}

} // namespace

std::vector<QStringList> NameSayings::ways(const QString& written) {
    if (written.isEmpty()) {
        return {};
    }
    const QString whole = written.toLower();
    const QStringList parts = segments(written);
    // An uncut word goes on only if it is a short run of capitals: "OBS" does, while "Calculator",
    // "A" and a six-letter run of capitals have no second way and give an empty result.
    if (parts.size() == 1 && !(written.size() > 1 && spelled(written))) {
        return {};
    }
    QStringList said;
    for (const QString& segment : parts) {
        if (spelled(segment)) {
            for (const QChar c : segment) {
                said << QString(c.toLower());
            }
        } else {
            said << segment.toLower();
        }
    }
    // Parts first, whole word second: "KeePassXC" gives kee, pass, x, c and then keepassxc.
    return {said, {whole}};
}

// The table must keep alphabetical order with one entry for each letter, since the offset from 'a'
// is the index: x is 23.
QString NameSayings::letterName(QChar letter) {
    static const char* const names[] = {"EY",
                                        "B IY",
                                        "S IY",
                                        "D IY",
                                        "IY",
                                        "EH F",
                                        "JH IY",
                                        "EY CH",
                                        "AY",
                                        "JH EY",
                                        "K EY",
                                        "EH L",
                                        "EH M",
                                        "EH N",
                                        "OW",
                                        "P IY",
                                        "K Y UW",
                                        "AA R",
                                        "EH S",
                                        "T IY",
                                        "Y UW",
                                        "V IY",
                                        "D AH B AH L Y UW",
                                        "EH K S",
                                        "W AY",
                                        "Z IY"};
    const char16_t c = letter.toLower().unicode();
    // Letters outside a to z, such as é, would index beyond the table.
    if (c < u'a' || c > u'z') {
        return {};
    }
    return QString::fromLatin1(names[c - u'a']);
}

} // namespace kestrola
