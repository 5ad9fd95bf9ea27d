/*
 * Turns a word into ARPAbet phones by letting espeak-ng write its phoneme names and translating
 * these through a fixed table. phones() sets the library up on first use and holds one
 * process-wide lock while calling it, then strips stress marks and passes each name to
 * mapPhoneme() outside the lock. A single unknown name rejects the whole word.
 */
#include "platform/linux/EspeakPronunciation.h"

#include <espeak-ng/speak_lib.h>

#include <QHash>
#include <QStringList>

#include <mutex>

namespace kestrola {

namespace {

// espeak-ng's English phoneme names and the ARPAbet phones closest to them. Vowels followed by
// an r-colouring in espeak's names (A@, e@, O@) carry their R.
const QHash<QString, QString>& phoneTable() {
    // Lookup is case-sensitive: "t" is T but "T" is TH. A value may hold two phones, as "A@" gives
    // "AA R", and an empty value drops the sound, which differs from a name that is absent.
    static const QHash<QString, QString> table = {
        // consonants
        {"p", "P"},
        {"b", "B"},
        {"t", "T"},
        {"t#", "T"},
        {"d", "D"},
        {"k", "K"},
        {"g", "G"},
        {"f", "F"},
        {"v", "V"},
        {"T", "TH"},
        {"D", "DH"},
        {"s", "S"},
        {"z", "Z"},
        {"S", "SH"},
        {"Z", "ZH"},
        {"h", "HH"},
        {"tS", "CH"},
        {"dZ", "JH"},
        {"m", "M"},
        {"n", "N"},
        {"N", "NG"},
        {"l", "L"},
        {"r", "R"},
        {"r-", "R"},
        {"w", "W"},
        {"j", "Y"},
        {"x", "K"},
        {"l/", "L"},
        {"n-", "N"},
        {"m-", "M"},
        {"w#", "W"},
        {"?", ""},
        // vowels
        {"a", "AE"},
        {"aa", "AE"},
        {"a#", "AH"},
        {"A:", "AA"},
        {"A", "AA"},
        {"A@", "AA R"},
        {"0", "AA"},
        {"0#", "AA"},
        {"O:", "AO"},
        {"O", "AO"},
        {"O@", "AO R"},
        {"o@", "AO R"},
        {"V", "AH"},
        {"@", "AH"},
        {"@2", "AH"},
        {"@5", "AH"},
        {"@-", "AH"},
        {"@L", "AH L"},
        {"3", "ER"},
        {"3:", "ER"},
        {"e", "EH"},
        {"E", "EH"},
        {"E2", "EH"},
        {"e@", "EH R"},
        {"I", "IH"},
        {"I#", "IH"},
        {"I2", "IH"},
        {"i", "IY"},
        {"i:", "IY"},
        {"i@", "IY"},
        {"i@3", "IY ER"},
        {"U", "UH"},
        {"U@", "UH R"},
        {"u:", "UW"},
        {"u", "UW"},
        {"eI", "EY"},
        {"aI", "AY"},
        {"aI@", "AY ER"},
        {"aI3", "AY ER"},
        {"aU", "AW"},
        {"aU@", "AW ER"},
        {"OI", "OY"},
        {"oU", "OW"},
        {"oU#", "OW"},
        {"@U", "OW"},
        {"IR", "IH R"},
        {"VR", "AH R"},
        {"o", "OW"},
    };
    return table;
}

std::mutex& espeakMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::optional<QString> EspeakPronunciation::mapPhoneme(const QString& espeakName) {
    // An empty result means "skip this"; no result means "cannot be spelled". phones() relies on
    // the difference.
    if (espeakName.isEmpty() || espeakName == u';' || espeakName.startsWith(u'_')) {
        return QString();
    }
    const auto& table = phoneTable();
    if (const auto it = table.find(espeakName); it != table.end()) {
        return *it;
    }
    return std::nullopt;
}

std::optional<QString> EspeakPronunciation::phones(const QString& word) {
    QByteArray text;
    {
        // espeak-ng keeps one global translator: one caller at a time.
        const std::lock_guard lock(espeakMutex());
        // Runs once per process, under the lock because it calls the library. A failure is
        // remembered too, so later words return nothing without another attempt.
        static const bool ready = [] {
            if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                  espeakINITIALIZE_DONT_EXIT) < 0) {
                return false;
            }
            return espeak_SetVoiceByName("en-us") == EE_OK;
        }();
        if (!ready) {
            return std::nullopt;
        }
        // Must outlive the loop, since cursor points into its bytes.
        const QByteArray utf8 = word.toUtf8();
        const void* cursor = utf8.constData();
        constexpr int asciiNames = 1;
        // The separator character sits above the low eight mode bits. Without it names would run
        // together and could not be split below.
        constexpr int spaceBetween = ' ' << 8;
        // Each call handles one clause and moves the cursor on; it becomes null at the end of the
        // text.
        while (cursor) {
            const char* part =
                espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, asciiNames | spaceBetween);
            if (!part) {
                break;
            }
            // Keeps the last name of one clause apart from the first of the next. The text is
            // copied under the lock because its buffer belongs to the library.
            text += ' ';
            text += part;
        }
    }
    QStringList result;
    for (QString name : QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts)) {
        // Stress marks are attached to the names, and the table has none: "g 'I m p" becomes g, I,
        // m, p and ends as "G IH M P".
        name.remove(u'\'');
        name.remove(u',');
        name.remove(u'%');
        name.remove(u'=');
        const std::optional<QString> mapped = mapPhoneme(name);
        if (!mapped) {
            return std::nullopt;
        }
        if (!mapped->isEmpty()) {
            result << *mapped;
        }
    }
    // Reached for an empty word or one made only of pauses and dropped sounds.
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result.join(u' ');
}

} // namespace kestrola
