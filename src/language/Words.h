#pragma once

#include <QString>
#include <QStringList>

namespace kestrola::language {

// The words of a phrase, the one splitter every comparison of phrases goes through (a command's
// voice phrase, a spoken transcript, an application's name): the text in composed form and
// lower-cased, cut into maximal runs of letters and numbers, each with the combining marks that
// follow its letters; every other character separates words, and a mark with no letter before
// it is dropped. Each word is in composed form, so canonically equivalent texts give equal
// words.
QStringList words(const QString& text);

// The same words with their letters' case as written ("KeePassXC 2" gives KeePassXC, 2): for
// reading how a name is said, never for comparing.
QStringList writtenWords(const QString& text);

} // namespace kestrola::language
