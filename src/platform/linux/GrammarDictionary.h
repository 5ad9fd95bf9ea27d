#pragma once

#include "platform/SpeechEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kestrola {

// The pronunciations of a grammar's words, and of nothing else: the model's dictionary is read
// for just these words instead of loaded whole. A word the dictionary lacks is spelled by
// espeak-ng; a word with sayings is heard in each of its ways, its parts' pronunciations run
// together and a letter said by its name; and every pronunciation is also heard without the
// R that non-rhotic accents drop.
class GrammarDictionary {
public:
    static GrammarDictionary build(const QString& dictionaryFile,
                                   const std::vector<QStringList>& phrases,
                                   const SpeechDecoder::Sayings& sayings);

    // By word, its pronunciations in the model's phones, the dictionary's own first.
    std::map<QString, QStringList> words;
    // Words with no pronunciation at all: phrases that hold one cannot be heard.
    QStringList unpronounceable;

    // In the dictionary file format the recogniser loads: "word PHONES", then "word(2) PHONES".
    QByteArray text() const;
};

} // namespace kestrola
