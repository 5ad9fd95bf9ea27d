#pragma once

#include <QString>

#include <optional>

namespace kestrola {

// Pronunciations for words a speech model's dictionary lacks (application names such as GIMP or
// Inkscape), made with espeak-ng's English phonemizer and written in the model's phone set
// (the ARPAbet phones of the en-us acoustic model: "G IH M P"). Thread-safe.
class EspeakPronunciation {
public:
    // Nothing when espeak-ng is missing or the word has a sound the phone set cannot spell.
    static std::optional<QString> phones(const QString& word);

    // One espeak-ng phoneme name (stress marks already dropped) in the model's phones, or an
    // empty text for a mark that is no sound (a pause); nothing for a name this table lacks.
    static std::optional<QString> mapPhoneme(const QString& espeakName);
};

} // namespace kestrola
