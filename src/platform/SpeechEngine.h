#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrola {

// One decoder over one installed speech model, used by one thread at a time. A voice session
// owns one and decodes its phrases one after the other: startPhrase, feed as the audio comes,
// then finishPhrase (or cancelPhrase, which drops the phrase at once).
//
// Failures never throw: operations answer a one-line message, or nothing on success.
class SpeechDecoder {
public:
    // What one phrase was heard as. A phrase the grammar fits too poorly is not accepted; its
    // text is then whatever transcript the decoder could give (often none), only for telling
    // the user what was heard, and must not be acted on.
    struct Result {
        QString text;
        bool accepted = false;
        // The recogniser's own measure of how well the grammar fits, higher is better; only
        // for tuning its threshold.
        double score = 0;
        // The words are the beginning of one or more longer phrases, as when the speaker
        // paused in the middle of a command: the rest may follow (resumePhrase). Accepted only
        // when they are also a phrase of their own.
        bool incomplete = false;
    };

    // What the decoder's voice detector has heard in the open phrase, in seconds from the
    // phrase's first sample fed: when speech began and last ended, and how long the audio fed
    // since then has been without speech.
    struct Activity {
        bool heardSpeech = false;
        double speechStart = 0;
        double speechEnd = 0;
        double silence = 0;
    };

    // How words of the phrases are said where the dictionary would not say them so: by word,
    // each way of saying it as parts, a part of one character a letter said by its name and a
    // longer one a word ("keepassxc" as kee, pass, x, c and as keepassxc).
    using Sayings = std::map<QString, std::vector<QStringList>>;

    virtual ~SpeechDecoder() = default;

    // The rate of the mono float samples feed() takes, in hertz.
    virtual double sampleRate() const = 0;

    // The phrases the decoder listens for, each as its lower-case words. Takes effect from the
    // next startPhrase(). Words the model's dictionary lacks get generated pronunciations; a
    // word of `sayings` is heard in each of its ways instead.
    virtual std::optional<QString> setPhrases(const std::vector<QStringList>& phrases,
                                              const Sayings& sayings) = 0;

    virtual std::optional<QString> startPhrase() = 0;
    virtual std::optional<QString> feed(const float* samples, std::size_t count) = 0;
    // Ends the phrase: every sample fed so far is decoded.
    virtual std::optional<QString> finishPhrase(Result& result) = 0;
    // Opens the phrase finishPhrase last ended again, with all it was fed: what feed() takes
    // next follows it, and the next finishPhrase decodes the whole.
    virtual std::optional<QString> resumePhrase() = 0;
    // Ends the phrase without decoding what is left. Safe when no phrase is open.
    virtual void cancelPhrase() = 0;
    // Nothing from a decoder without a voice detector: then the caller tells the phrase's end
    // by loudness.
    virtual std::optional<Activity> activity() const { return std::nullopt; }
};

// The on-device speech recogniser and its installed models.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // The installed models' locales, such as "en_US"; empty when there are none.
    virtual QStringList installedLocales() const = 0;

    // Loads the model: slow, so never on the main thread. Nothing, with `error` set, on failure.
    virtual std::unique_ptr<SpeechDecoder> createDecoder(const QString& locale,
                                                         QString* error) const = 0;
};

} // namespace kestrola
