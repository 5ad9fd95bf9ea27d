#pragma once

#include "detection/SerialQueue.h"
#include "detection/VoiceStream.h"
#include "platform/AudioBuffer.h"
#include "platform/SpeechEngine.h"
#include "voice/SampleConverter.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

namespace kestrola {

namespace detail {
// Wakes a main-thread coroutine that waits for other threads: a phrase is ready, the deadline
// came, a stop.
class SessionWake : public QObject {
    Q_OBJECT
signals:
    void fired();
};
} // namespace detail

// Turns the listener's voice stream into spoken phrases, one per pause, and hands each to a
// handler on the main thread until it says stop, the caller stops, or no matched command has
// come for ten seconds. Made ready before a session, it may serve one session after another;
// loading the model, building the grammar and decoding run on its own thread.
class VoiceRecognizer {
public:
    enum class Failure { missingModel, timeout, format };

    // Why a session could not start or ended early: one of the three failures, or a recogniser
    // or conversion error, with the text for the user.
    struct Error {
        std::optional<Failure> failure;
        QString description;
        static Error of(Failure failure);
        friend bool operator==(const Error&, const Error&) = default;
    };

    enum class Response { matched, unmatched, stop };

    // One heard phrase: the text as transcribed, whether the recogniser trusted it (a rejected
    // phrase is never a command; its text, if the recogniser gave one, is only for the
    // message), and its time on the stream's clock in seconds (first loud buffer to the end of
    // the last one).
    struct Phrase {
        QString text;
        bool accepted = true;
        double start = 0;
        double end = 0;
    };
    using Handler = std::function<QCoro::Task<Response>(Phrase)>;

    static constexpr std::chrono::milliseconds idleLimit{10000};
    static constexpr float loudnessThreshold = 0.015F; // absolute sample value
    static constexpr double endSilenceSeconds = 0.5;
    // How long a phrase that stopped after the first words of a command waits for the rest,
    // after its pause, before it is dropped.
    static constexpr double restOfPhraseSeconds = 1.2;
    static inline const QString preferredLocale = QStringLiteral("en_US");
    static inline const QString fallbackLanguage = QStringLiteral("en");

    // The end-of-phrase rule by loudness, for a decoder without a voice detector, fed one
    // buffer after another. A decoder that has one ends a phrase after endSilenceSeconds
    // without speech, whatever the level.
    class Utterance {
    public:
        // Whether the buffer belongs to the phrase. The first channel decides; a buffer without
        // float data belongs and changes nothing. Quiet before any sound never ends a phrase.
        bool include(const AudioBuffer& buffer);
        bool complete() const { return complete_; }
        bool heardSound() const { return heardSound_; }
        double silence() const { return silence_; }

    private:
        bool complete_ = false;
        bool heardSound_ = false;
        double silence_ = 0; // seconds of quiet since the last loud buffer
    };

    struct ListenOptions {
        // Off, nothing times out: for recordings fed faster than real time.
        bool idleDeadline = true;
        std::chrono::milliseconds idle = idleLimit; // shorter only in tests
        // On, phrases without words (noise, a rejected phrase with no transcript) reach the
        // handler too.
        bool keepWordless = false;
    };

    // The English model to use among the installed ones: "en_US", else the first English one.
    static std::optional<QString> chooseLocale(const QStringList& installed);

    // Main thread. Loads the model on the session's thread. A `format` with a rate the
    // converter cannot take fails with `format`; an empty one leaves the converter to the
    // first buffer (buffers of another rate later get a converter of their own).
    static QCoro::Task<std::variant<std::unique_ptr<VoiceRecognizer>, Error>>
    create(std::shared_ptr<const SpeechEngine> engine, AudioFormat format);

    VoiceRecognizer(const VoiceRecognizer&) = delete;
    VoiceRecognizer& operator=(const VoiceRecognizer&) = delete;
    ~VoiceRecognizer();

    // Any thread. The phrases to listen for, from the next phrase on, and how words of them
    // are said. The recogniser is made ready for them on the session's thread at once, so that
    // a session that starts later hears its first phrase without waiting.
    void setPhrases(std::vector<QStringList> phrases, SpeechDecoder::Sayings sayings = {});

    // Main thread. Nothing when the handler said stop, the stream ended (a phrase in progress
    // is dropped) or `stop` was requested (the phrase in progress ends at once); else why the
    // session ended: `timeout` after ten seconds without a matched phrase, or a recogniser or
    // conversion error.
    QCoro::Task<std::optional<Error>> listen(std::shared_ptr<VoiceStream> stream, Handler handle,
                                             std::stop_token stop, ListenOptions options);
    QCoro::Task<std::optional<Error>> listen(std::shared_ptr<VoiceStream> stream, Handler handle,
                                             std::stop_token stop) {
        return listen(std::move(stream), std::move(handle), std::move(stop), ListenOptions{});
    }

private:
    struct Pending; // one phrase being heard on the session's thread

    VoiceRecognizer() = default;
    enum class Heard { phrase, gaveUp, cancelled, finished, failed };

    // Session thread.
    void applyPhrases(Pending& pending);
    void nextPhrase(VoiceStream& stream, Pending& pending);
    // Feeds the stream to the open phrase until it ends: by the decoder's voice activity, or
    // by `utterance` for a decoder without a detector. With `waitLimit`, gives up when that long
    // passes without speech. `phraseTime` is the stream time of the phrase's first sample.
    Heard hear(VoiceStream& stream, Utterance& utterance, std::optional<double> waitLimit,
               double phraseTime, std::optional<double>& start, double& end, Pending& pending);
    std::optional<Error> convert(const AudioBuffer& buffer);

    std::unique_ptr<SpeechDecoder> decoder_;
    std::optional<SampleConverter> converter_;
    std::vector<float> converted_;
    double streamTime_ = 0; // seconds of the stream taken so far
    std::atomic<bool> cancelPhrase_{false};

    std::mutex phrasesMutex_;
    std::optional<std::pair<std::vector<QStringList>, SpeechDecoder::Sayings>> newPhrases_;
    std::optional<Error> failedPhrases_; // from building phrases ahead, told at the next phrase

    // Last: destroyed first, so a running job finishes before what it uses goes.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace kestrola
