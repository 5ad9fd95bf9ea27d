/*
 * Cuts text into words by code point. Both entry points compose the text first and share one
 * splitter, differing only in whether case is folded before the cut.
 */
#include "language/Words.h"

#include <string>

namespace kestrola::language {

namespace {

bool isCombiningMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

QStringList split(const QString& composed) {
    QStringList result;
    std::u32string word;
    auto finishWord = [&] {
        if (!word.empty()) {
            result.append(QString::fromUcs4(word.data(), static_cast<qsizetype>(word.size()))
                              .normalized(QString::NormalizationForm_C));
            // Emptying the word here also lets the next mark see that no letter precedes it, so it
            // is dropped.
            word.clear();
        }
    };
    // Code points, not UTF-16 units, so a letter stored as a surrogate pair is classified whole.
    for (char32_t c : composed.toUcs4()) {
        // A combining mark belongs to the letter before it (a character as people see it).
        if (QChar::isLetterOrNumber(c) || (!word.empty() && isCombiningMark(c))) {
            word.push_back(c);
        } else {
            finishWord();
        }
    }
    // The last word has no separator after it to finish it.
    finishWord();
    return result;
}

} // namespace

QStringList words(const QString& text) {
    return split(text.normalized(QString::NormalizationForm_C).toLower());
}

QStringList writtenWords(const QString& text) {
    return split(text.normalized(QString::NormalizationForm_C));
}

} // namespace kestrola::language
