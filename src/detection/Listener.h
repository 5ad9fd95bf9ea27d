#pragma once

#include "detection/OnsetDetector.h"
#include "detection/SerialQueue.h"
#include "detection/SnapSequence.h"
#include "detection/SoundClassifier.h"
#include "detection/VoiceStream.h"
#include "platform/AudioInput.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrola {

// Why a listener could not start, in a form the caller can show as it stands.
struct ListenerError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const ListenerError&, const ListenerError&) = default;
};

// Owns the microphone and turns its audio into snap counts.
//
// Every captured buffer goes, on the queue "Kestrola.audio", to the voice stream (during voice
// mode), to the onset scan and to the classifier; each classifier result is queued behind the
// buffers that produced it, judged by SnapSequence::classify and reported. A classifier that
// locates transients itself (SnapClassifier) needs no onset scan: each transient it scores at or
// above the threshold is counted as a snap at its own time, and so is a weaker one close to such
// a snap; each result only finishes gestures (SnapSequence::countTransient, finishGesture). All
// detection state lives on that queue. The audio thread only enqueues, and holds the listener
// weakly, so a dropped listener processes no further buffers.
//
// Create it with create(); set the callbacks, then setThreshold() and start(). The callbacks run
// on the thread that produced the event (report on the queue, failure on the classifier's
// thread, inputChanged on the input's thread); receivers move to their own thread.
// inputChanged says what changed: the source (open it again) or the sound server (it is gone).
class Listener : public std::enable_shared_from_this<Listener> {
    struct Token {};

public:
    using ClassifierFactory = std::function<std::unique_ptr<SoundClassifier>(const AudioFormat&)>;

    // One classifier window as judged: its finger-snap score, the snap count of the gesture it
    // finished (if any), and its time range in seconds on this listener's frame clock. From a
    // classifier that locates transients, also every transient measured since the previous
    // window and, for a finished gesture, its transients (from its first snap to its last), so
    // that the owner can learn from what the user says of them; their features are measured at
    // `sampleRate`.
    struct Report {
        double score = 0;
        std::optional<int> count;
        double start = 0;
        double end = 0;
        double sampleRate = 0;
        std::vector<SoundClassifier::Transient> transients;
        std::vector<SoundClassifier::Transient> gesture;
    };
    // How many recent transients the listener keeps to hand a finished gesture its own: many
    // more than the seconds a gesture spans can hold at the classifier's spacing.
    static constexpr std::size_t recentCapacity = 256;

    static constexpr double defaultThreshold = 0.35;
    static inline const QString errorDomain = QStringLiteral("Kestrola");
    // The source is missing or unusable: listening waits for the user to pick another.
    static constexpr int microphoneErrorCode = 1;
    static constexpr int classifierErrorCode = 2;
    // The sound server went away or cannot be reached: it may come back without the user.
    static constexpr int soundServerErrorCode = 3;
    static ListenerError microphoneError();
    static ListenerError soundServerError();

    static std::shared_ptr<Listener> create(std::shared_ptr<AudioInput> input,
                                            ClassifierFactory classifierFactory);
    Listener(Token, std::shared_ptr<AudioInput> input, ClassifierFactory classifierFactory);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    // How loud the input is: the highest sample magnitude over every channel of about
    // levelSeconds of audio, in dB below full scale, never below levelFloor.
    static constexpr double levelSeconds = 0.125;
    static constexpr double levelFloor = -60;
    static double decibels(float peak);

    // Set before start() and not changed afterwards. `level` gets each input level on the queue,
    // a few times a second.
    std::function<void(const Report&)> report;
    std::function<void(double dbfs)> level;
    std::function<void(AudioInput::Cause cause)> inputChanged;
    std::function<void(const QString& message)> failure;

    // Asynchronous: results already queued may still be judged with the old threshold.
    void setThreshold(double threshold);

    // Main thread. On failure nothing keeps running; the code tells a lost sound server
    // (soundServerErrorCode) from a source that is missing or unusable (microphoneErrorCode).
    std::optional<ListenerError> start();
    // Main thread. Safe on a listener that never started or failed to start.
    void stop();

    // Main thread. Every buffer processed from now on is also delivered to the returned stream.
    // The snap sequence starts afresh, so snaps from before never form a gesture afterwards.
    std::shared_ptr<VoiceStream> beginVoice();
    // Any thread. Finishes the stream; keeps confirmed snaps, restarts the onset detector.
    void endVoice();

    // Any thread: calls inputChanged, if set.
    void configurationChanged(AudioInput::Cause cause = AudioInput::Cause::source);

    // Blocks until every queued job, including classifier results queued by them, has run. For
    // offline feeding and tests; never call it from a callback.
    void waitUntilIdle() const;

private:
    void process(const AudioBufferPtr& buffer);
    void measureLevel(const AudioBuffer& buffer);
    void classifierResult(const SoundClassifier::Result& result);
    void remember(const SoundClassifier::Transient& transient);
    // Adds the remembered transients peaking from `first` to `last` to the report's gesture.
    void gestureTransients(double first, double last);

    SerialQueue queue_{"Kestrola.audio"};
    std::shared_ptr<AudioInput> input_;
    ClassifierFactory classifierFactory_;
    bool running_ = false; // main thread only

    // Touched only on queue_.
    std::shared_ptr<SoundClassifier> analyzer_;
    bool byTransient_ = false; // analyzer_ locates transients: no onset scan
    std::shared_ptr<VoiceStream> voiceInput_;
    OnsetDetector onset_;
    SnapSequence sequence_;
    WindowAccumulator window_; // peak, samples and position
    double threshold_ = defaultThreshold;
    double sampleRate_ = 0;
    float levelPeak_ = 0; // of the audio since the last level
    std::int64_t levelFrames_ = 0;
    // The latest transients, a ring of recentCapacity, and the report reused for every window:
    // both reserved at construction, so judging a window allocates nothing of its own.
    std::vector<SoundClassifier::Transient> recent_;
    std::size_t recentNext_ = 0;
    Report out_;
};

} // namespace kestrola
