/*
 * Turns the phrases of a grammar into pronunciations in stages: build() gathers the distinct words
 * and the parts of their sayings, lookUp() fetches them all from the dictionary file in a single
 * scan, and build() then assembles each word's list from that result. EspeakPronunciation is asked
 * only for a word the scan did not find. A word left without pronunciations goes to
 * `unpronounceable` instead of `words`, so no list in `words` is empty. text() writes the result
 * in the same line format that lookUp() reads.
 */
#include "platform/linux/GrammarDictionary.h"

#include "language/AccentVariants.h"
#include "language/NameSayings.h"
#include "platform/linux/EspeakPronunciation.h"

#include <QFile>
#include <QSet>

#include <cstring>

namespace kestrola {

namespace {

// The dictionary's pronunciations of `wanted`, read in one pass over the file: each line is a
// word, "(n)" after its second and later pronunciations, a space and the phones.
std::map<QString, QStringList> lookUp(const QString& path, const QSet<QByteArray>& wanted) {
    std::map<QString, QStringList> found;
    QFile file(path);
    // With nothing wanted the file is not even opened. A file that cannot be opened gives the same
    // empty map, so build() then relies on espeak-ng for every word it looks up.
    if (wanted.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return found;
    }
    const qint64 size = file.size();
    const uchar* mapped = file.map(0, size);
    QByteArray read;
    // Mapping fails for an empty file, among other cases; the scan then runs over a copy in
    // memory. Both `file` and `read` must outlive the loop, since `text` points into one of them.
    if (!mapped) {
        read = file.readAll();
    }
    const char* text = mapped ? reinterpret_cast<const char*>(mapped) : read.constData();
    const char* end = text + (mapped ? size : read.size());
    for (const char* line = text; line < end;) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', end - line));
        // A last line without a newline ends at `end`; the step to eol + 1 then also ends the
        // loop.
        if (!eol) {
            eol = end;
        }
        const char* space = static_cast<const char*>(std::memchr(line, ' ', eol - line));
        if (space) {
            const char* wordEnd = space;
            // Strips the number of a later pronunciation: "read(2) R EH D" has its first space
            // after ")", the walk back stops at "(", and the word is "read", so its phones join
            // the same list.
            if (wordEnd > line && wordEnd[-1] == ')') {
                const char* open = wordEnd - 1;
                while (open > line && *open != '(') {
                    --open;
                }
                if (*open == '(') {
                    wordEnd = open;
                }
            }
            // Wraps the bytes without copying them, so testing a line allocates no copy of its
            // word; only a match is converted to a QString that owns its text.
            const QByteArray word = QByteArray::fromRawData(line, wordEnd - line);
            if (wanted.contains(word)) {
                found[QString::fromUtf8(word)].append(
                    QString::fromLatin1(space + 1, eol - space - 1).simplified());
            }
        }
        line = eol + 1;
    }
    return found;
}

} // namespace

GrammarDictionary GrammarDictionary::build(const QString& dictionaryFile,
                                           const std::vector<QStringList>& phrases,
                                           const SpeechDecoder::Sayings& sayings) {
    QSet<QString> grammarWords;
    for (const QStringList& phrase : phrases) {
        for (const QString& word : phrase) {
            grammarWords.insert(word);
        }
    }
    // Every word whose pronunciation is needed: the grammar's, and the parts of their ways.
    QSet<QByteArray> wanted;
    for (const QString& word : grammarWords) {
        wanted.insert(word.toUtf8());
        if (const auto it = sayings.find(word); it != sayings.end()) {
            for (const QStringList& way : it->second) {
                for (const QString& part : way) {
                    // A part of one character is said by its letter name further down, so it needs
                    // no lookup.
                    if (part.size() > 1) {
                        wanted.insert(part.toUtf8());
                    }
                }
            }
        }
    }
    const std::map<QString, QStringList> dictionary = lookUp(dictionaryFile, wanted);
    // All of a word's pronunciations: the dictionary's, or espeak-ng's one.
    auto said = [&](const QString& word) -> QStringList {
        if (const auto it = dictionary.find(word); it != dictionary.end()) {
            return it->second;
        }
        if (const std::optional<QString> phones = EspeakPronunciation::phones(word)) {
            return {*phones};
        }
        return {};
    };

    GrammarDictionary result;
    // A QSet has no stable order; sorting makes the order of `unpronounceable` the same on each
    // run.
    QStringList sorted(grammarWords.begin(), grammarWords.end());
    sorted.sort();
    for (const QString& word : sorted) {
        QStringList pronunciations;
        const auto ways = sayings.find(word);
        if (ways == sayings.end()) {
            pronunciations = said(word);
        } else {
            for (const QStringList& way : ways->second) {
                if (way.size() == 1 && way[0].size() > 1) {
                    pronunciations += said(way[0]); // a word of its own: all its ways
                    continue;
                }
                // Parts run together: each part as it is most often said.
                QStringList phones;
                for (const QString& part : way) {
                    // value(0) gives an empty string when said() found nothing, so a missing part
                    // and a character without a letter name are both caught by the check below.
                    const QString one =
                        part.size() == 1 ? NameSayings::letterName(part[0]) : said(part).value(0);
                    // One part without a pronunciation drops the whole way, since the phones of
                    // the rest alone would match something else than the word. The word's other
                    // ways still count.
                    if (one.isEmpty()) {
                        phones.clear();
                        break;
                    }
                    phones << one;
                }
                if (!phones.isEmpty()) {
                    pronunciations << phones.join(u' ');
                }
            }
        }
        QStringList all;
        for (const QString& phones : pronunciations) {
            // Each pronunciation is followed directly by its non-rhotic form. Different ways can
            // lead to the same phones, and an empty or repeated one is skipped, so each entry in
            // the list is distinct.
            for (const QString& variant : {phones, AccentVariants::nonRhotic(phones)}) {
                if (!variant.isEmpty() && !all.contains(variant)) {
                    all << variant;
                }
            }
        }
        if (all.isEmpty()) {
            result.unpronounceable << word;
        } else {
            result.words.emplace(word, all);
        }
    }
    return result;
}

QByteArray GrammarDictionary::text() const {
    QByteArray out;
    for (const auto& [word, pronunciations] : words) {
        const QByteArray utf8 = word.toUtf8();
        for (qsizetype i = 0; i < pronunciations.size(); ++i) {
            out += utf8;
            // The first pronunciation has no number and the second gets "(2)", hence i + 1 for an
            // index that starts at zero.
            if (i > 0) {
                out += '(' + QByteArray::number(i + 1) + ')';
            }
            out += ' ' + pronunciations[i].toLatin1() + '\n';
        }
    }
    return out;
}

} // namespace kestrola
