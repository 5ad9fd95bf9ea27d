#include "ScriptedClassifier.h"

#include "detection/Listener.h"
#include "detection/ServerRetry.h"
#include "detection/SnapSequence.h"
#include "platform/fake/FakeAudioInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace kestrola {
namespace {

using test::ScriptedClassifier;

constexpr double rate = 48000;
constexpr std::int64_t bufferFrames = 1024;

AudioBufferPtr makeBuffer(const float* mono, std::int64_t frames, int channels = 1) {
    auto b = std::make_shared<AudioBuffer>();
    b->sampleRate = rate;
    b->frameLength = frames;
    b->channelCount = channels;
    b->samples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
    std::copy(mono, mono + frames, b->samples.begin());
    return b;
}

// True when the window [start, end] holds one of `times`.
ScriptedClassifier::Score highAround(std::vector<double> times, double highScore = 0.9) {
    return [times = std::move(times), highScore](double start, double end) {
        for (double t : times) {
            if (start <= t && t <= end) {
                return highScore;
            }
        }
        return 0.05;
    };
}

class ListenerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    std::shared_ptr<ScriptedClassifier::Record> record =
        std::make_shared<ScriptedClassifier::Record>();
    ScriptedClassifier::Score score = highAround({});
    bool withSnapLabel = true;
    std::vector<SoundClassifier::Transient> transients; // given: the classifier locates them
    std::shared_ptr<Listener> listener;
    std::vector<float> signal = std::vector<float>(static_cast<std::size_t>(rate * 6), 0.0f);
    std::int64_t played = 0;

    std::mutex mutex;
    std::vector<Listener::Report> reports;

    void create() {
        listener = Listener::create(input, [this](const AudioFormat& f) {
            return std::make_unique<ScriptedClassifier>(f, score, record, withSnapLabel,
                                                        transients);
        });
        listener->report = [this](const Listener::Report& r) {
            std::lock_guard lock(mutex);
            reports.push_back(r);
        };
    }
    void startListening() {
        create();
        ASSERT_EQ(listener->start(), std::nullopt);
    }
    void click(double t, float amplitude = 0.5f) {
        signal[static_cast<std::size_t>(t * rate)] = amplitude;
    }
    // Plays the signal up to `seconds` through the fake microphone, in 1024-frame buffers.
    void playUntil(double seconds) {
        const std::int64_t until = std::llround(seconds * rate);
        while (played < until) {
            const std::int64_t n = std::min(bufferFrames, until - played);
            ASSERT_TRUE(input->push(makeBuffer(signal.data() + played, n)));
            played += n;
        }
    }
    std::vector<Listener::Report> drained() {
        listener->waitUntilIdle();
        std::lock_guard lock(mutex);
        return reports;
    }
    // (count, end of the window that finished it) of every gesture so far.
    std::vector<std::pair<int, double>> gestures() {
        std::vector<std::pair<int, double>> g;
        for (const Listener::Report& r : drained()) {
            if (r.count) {
                g.emplace_back(*r.count, r.end);
            }
        }
        return g;
    }

    void TearDown() override {
        if (listener) {
            listener->stop();
            listener->waitUntilIdle();
        }
    }
};

using Gestures = std::vector<std::pair<int, double>>;

TEST_F(ListenerTest, QuietRoomReportsEveryWindowWithALowScoreAndNoCount) {
    startListening();
    playUntil(2.0);
    const std::vector<Listener::Report> r = drained();
    ASSERT_EQ(r.size(), 13u); // windows ending at 0.5, 0.625 … 2.0
    for (std::size_t k = 0; k < r.size(); ++k) {
        EXPECT_DOUBLE_EQ(r[k].start, 0.125 * static_cast<double>(k));
        EXPECT_DOUBLE_EQ(r[k].end, r[k].start + 0.5);
        EXPECT_LT(r[k].score, 0.35);
        EXPECT_EQ(r[k].count, std::nullopt);
    }
}

TEST_F(ListenerTest, ResultWithoutTheSnapLabelScoresZero) {
    withSnapLabel = false;
    score = [](double, double) { return 1.0; };
    click(0.3);
    startListening();
    playUntil(2.0);
    for (const Listener::Report& r : drained()) {
        EXPECT_EQ(r.score, 0.0);
        EXPECT_EQ(r.count, std::nullopt);
    }
}

TEST_F(ListenerTest, OnsetOfTheBufferThatCompletesAWindowIsJudgedWithIt) {
    // The click's 10 ms window ends at 0.49998 s, in the same buffer that completes the window
    // [0, 0.5]: its onset must be in the sequence when that window is judged, else the window's
    // midpoint 0.25 would be confirmed instead.
    click(0.495);
    score = [](double start, double) { return start == 0.0 ? 0.9 : 0.05; };
    startListening();
    playUntil(3.0);
    EXPECT_EQ(gestures(), (Gestures{{1, 1.125}})); // first end ≥ 0.49998 + 0.575
}

TEST_F(ListenerTest, AClassifierThatLocatesTransientsHasEachCountedWithoutAnOnsetScan) {
    // Loud clicks the onset scan would find, under windows that all score high: on this path
    // they count for nothing. Only the transients count, each by its own score, the one at 1.2
    // below even the lower bar of a weaker snap next to a strong one (the default threshold is
    // 0.35).
    click(0.3);
    click(0.6);
    score = [](double, double) { return 0.9; };
    transients = {{1.0, 0.9}, {1.2, 0.3 * 0.35 * SnapSequence::weakFactor}, {1.4, 0.8}};
    startListening();
    playUntil(3.0);
    EXPECT_EQ(gestures(), (Gestures{{2, 2.0}})); // first end ≥ 1.4 + 0.575
    for (const Listener::Report& r : drained()) {
        EXPECT_EQ(r.score, 0.9); // reports still carry the window's score
    }
}

TEST_F(ListenerTest, ThresholdChangeAffectsOnlyResultsClassifiedAfterIt) {
    struct Case {
        double before;
        double after;
        Gestures expected;
    };
    const Case cases[] = {
        {0.35, 0.6, {{1, 1.0}}}, // the snap at 0.3 counts, the one at 3.0 not
        {0.6, 0.35, {{1, 3.625}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        input = std::make_shared<FakeAudioInput>();
        reports.clear();
        played = 0;
        std::fill(signal.begin(), signal.end(), 0.0f);
        click(0.3);
        click(3.0);
        score = highAround({0.31, 3.01}, 0.5);
        create();
        // Reports wait at a gate, so that results can be made to wait on the queue: while the
        // second one is held, every window up to 2.0 s is queued behind it, and those must be
        // judged with the old threshold although the new one was set before they ran.
        std::mutex gateMutex;
        std::condition_variable gateMoved;
        int arrived = 0;
        int allowed = 0;
        listener->report = [&](const Listener::Report& r) {
            {
                std::unique_lock lock(gateMutex);
                const int me = ++arrived;
                gateMoved.notify_all();
                gateMoved.wait(lock, [&] { return allowed >= me; });
            }
            std::lock_guard lock(mutex);
            reports.push_back(r);
        };
        auto allow = [&](int n) {
            std::lock_guard lock(gateMutex);
            allowed = n;
            gateMoved.notify_all();
        };
        auto awaitArrival = [&](int n) {
            std::unique_lock lock(gateMutex);
            return gateMoved.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= n; });
        };
        ASSERT_EQ(listener->start(), std::nullopt);
        listener->setThreshold(c.before);
        playUntil(0.5);
        const bool firstHeld = awaitArrival(1);
        playUntil(2.0); // queued behind the first report; their results follow them
        allow(1);
        const bool secondHeld = awaitArrival(2);
        listener->setThreshold(c.after);
        allow(std::numeric_limits<int>::max());
        ASSERT_TRUE(firstHeld && secondHeld);
        playUntil(5.0);
        EXPECT_EQ(gestures(), c.expected);
        listener->stop();
        listener->waitUntilIdle();
    }
}

TEST_F(ListenerTest, BeginVoiceClearsTheSequenceAndStreamsTheSameBuffers) {
    for (bool voice : {false, true}) {
        SCOPED_TRACE(voice);
        input = std::make_shared<FakeAudioInput>();
        reports.clear();
        played = 0;
        click(0.3);
        score = highAround({0.31});
        startListening();
        playUntil(0.8); // every window holding the snap is judged; its gesture is not finished
        listener->waitUntilIdle();
        std::shared_ptr<VoiceStream> stream;
        if (voice) {
            stream = listener->beginVoice();
        }
        auto buffer = makeBuffer(signal.data() + played, bufferFrames);
        ASSERT_TRUE(input->push(buffer));
        played += bufferFrames;
        playUntil(3.0);
        EXPECT_EQ(gestures(), (voice ? Gestures{} : Gestures{{1, 1.0}}));
        if (stream) {
            EXPECT_EQ(stream->tryPop(), buffer); // shared, not copied
        }
        listener->stop();
        listener->waitUntilIdle();
    }
}

TEST_F(ListenerTest, EndVoiceKeepsConfirmedSnapsAndFinishesTheStream) {
    click(0.3);
    score = highAround({0.31});
    startListening();
    std::shared_ptr<VoiceStream> stream = listener->beginVoice();
    playUntil(0.8);
    listener->endVoice();
    playUntil(3.0);
    EXPECT_EQ(gestures(), (Gestures{{1, 1.0}}));
    std::size_t delivered = 0;
    while (AudioBufferPtr b = stream->pop()) {
        ++delivered;
    }
    EXPECT_EQ(delivered, 38u); // the buffers up to 0.8 s, then the end of the stream
}

TEST_F(ListenerTest, EndVoiceRestartsTheOnsetDetectorAndItsWindow) {
    // What happened during voice mode would hide a click right after it, unless endVoice starts
    // the detector afresh: its floor, its last onset and the window being filled. Only the
    // window starting at 1.0 s scores high; a click it holds finishes 0.575 s after its onset,
    // else its midpoint 1.25 does (at the window ending 1.875 s).
    struct Case {
        const char* name;
        double noiseUntil; // loud noise from 0 s
        std::vector<std::pair<double, float>> clicks;
        double endVoiceAt;
        Gestures withEndVoice;
        Gestures withoutEndVoice;
    };
    const Case cases[] = {
        // Noise raises the floor so far that the quiet click at 1.1 goes unnoticed. After
        // endVoice its onset 1.10998 finishes at the first end ≥ 1.685.
        {"floor", 1.0, {{1.1, 0.1f}}, 1.0, {{1, 1.75}}, {{1, 1.875}}},
        // The click at 1.1 comes 0.1 s after the one at 1.0 (kept: the sequence stays), within
        // the refractory time unless `last` was reset.
        {"last onset", 0.0, {{1.0, 0.5f}, {1.1, 0.5f}}, 1.05, {{2, 1.75}}, {{1, 1.625}}},
        // endVoice falls in the middle of a 10 ms window full of noise. Started afresh, the next
        // window holds silence only, and the windows are counted from there: the click's window
        // ends at 1.174979 s (not at 1.179979), which finishes by the window ending at 1.75.
        {"window", 1.005, {{1.171, 0.1f}}, 1.005, {{1, 1.75}}, {{1, 1.875}}},
    };
    score = [](double start, double) { return start == 1.0 ? 0.9 : 0.05; };
    for (const Case& c : cases) {
        for (bool endVoice : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (endVoice ? " with" : " without"));
            input = std::make_shared<FakeAudioInput>();
            reports.clear();
            played = 0;
            std::fill(signal.begin(), signal.end(), 0.0f);
            std::fill(signal.begin(), signal.begin() + std::llround(c.noiseUntil * rate), 0.4f);
            for (const auto& [t, amplitude] : c.clicks) {
                click(t, amplitude);
            }
            startListening();
            listener->beginVoice();
            playUntil(c.endVoiceAt);
            if (endVoice) {
                listener->endVoice();
            }
            playUntil(3.0);
            EXPECT_EQ(gestures(), endVoice ? c.withEndVoice : c.withoutEndVoice);
            listener->stop();
            listener->waitUntilIdle();
        }
    }
}

TEST_F(ListenerTest, BufferWithoutFloatDataGoesToVoiceOnlyAndKeepsThePosition) {
    startListening();
    std::shared_ptr<VoiceStream> stream = listener->beginVoice();
    auto noFloat = std::make_shared<AudioBuffer>();
    noFloat->sampleRate = rate;
    noFloat->frameLength = bufferFrames;
    noFloat->channelCount = 1;
    noFloat->hasFloatData = false;
    playUntil(1024.0 / rate);
    input->push(noFloat);
    playUntil(2048.0 / rate);
    listener->waitUntilIdle();
    {
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->positions, (std::vector<std::int64_t>{0, 1024}));
    }
    stream->tryPop();
    EXPECT_EQ(stream->tryPop(), AudioBufferPtr(noFloat));
}

TEST_F(ListenerTest, OnlyChannelZeroIsScanned) {
    // A click on channel 1 alone is no onset: the high window confirms its midpoint instead.
    score = [](double start, double) { return start == 0.0 ? 0.9 : 0.05; };
    input->setFormat({rate, 2, true, false});
    startListening();
    std::vector<float> stereo(2 * bufferFrames, 0.0f);
    stereo[bufferFrames + 100] = 0.9f;
    auto b = std::make_shared<AudioBuffer>();
    b->sampleRate = rate;
    b->frameLength = bufferFrames;
    b->channelCount = 2;
    b->samples = stereo;
    input->push(b);
    played = bufferFrames;
    playUntil(2.0);
    EXPECT_EQ(gestures(), (Gestures{{1, 0.875}})); // midpoint 0.25 + 0.575 → window end 0.875
}

TEST_F(ListenerTest, StartFailuresLeaveNothingRunning) {
    using Cause = AudioInput::Cause;
    struct Case {
        const char* name;
        AudioFormat format;
        std::optional<QString> inputFailure;
        bool classifier;
        ListenerError expected;
        Cause cause = Cause::source; // of an unusable format and of the input's failure
    };
    const ListenerError mic = Listener::microphoneError();
    const ListenerError server = Listener::soundServerError();
    const Case cases[] = {
        {"no channels", {rate, 0, true, false}, {}, true, mic},
        {"rate 0", {0, 1, true, false}, {}, true, mic},
        {"not float", {rate, 1, false, false}, {}, true, mic},
        {"interleaved", {rate, 2, true, true}, {}, true, mic},
        {"no classifier",
         {rate, 1, true, false},
         {},
         false,
         {"Kestrola", 2, "The snap classifier could not start."}},
        {"device fails",
         {rate, 1, true, false},
         QStringLiteral("No device."),
         true,
         {"Kestrola", 1, "No device."}},
        // No server: no format to read, so the input is never started.
        {"no server", {0, 0, false, false}, {}, true, server, Cause::server},
        // A format that is there but unusable is the source's fault, whatever the server does.
        {"not float, server cause", {rate, 1, false, false}, {}, true, mic, Cause::server},
        // The server went away between reading the format and starting the stream.
        {"server lost at start",
         {rate, 1, true, false},
         QStringLiteral("Gone."),
         true,
         {"Kestrola", 3, "Gone."},
         Cause::server},
    };
    EXPECT_EQ(mic,
              (ListenerError{"Kestrola", 1, "Select a working microphone in Sound settings."}));
    EXPECT_EQ(server, (ListenerError{"Kestrola", 3, "The sound server cannot be reached."}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = std::make_shared<FakeAudioInput>();
        in->setFormat(c.format, c.cause);
        in->setStartFailure(c.inputFailure, c.cause);
        auto l =
            Listener::create(in, [&](const AudioFormat& f) -> std::unique_ptr<SoundClassifier> {
                if (!c.classifier) {
                    return nullptr;
                }
                return std::make_unique<ScriptedClassifier>(f, score, record);
            });
        EXPECT_EQ(l->start(), c.expected);
        EXPECT_FALSE(in->isRunning());
        EXPECT_EQ(in->startCount(), c.inputFailure ? 1 : 0);
        l->stop(); // harmless after any failure
        l->stop();
        l->waitUntilIdle();
        EXPECT_FALSE(in->push(makeBuffer(signal.data(), bufferFrames)));
    }
}

TEST_F(ListenerTest, StopOnANeverStartedListenerIsHarmless) {
    create();
    listener->stop();
    listener->endVoice();
    listener->waitUntilIdle();
    EXPECT_EQ(input->startCount(), 0);
    EXPECT_TRUE(drained().empty());
}

TEST_F(ListenerTest, StopFinishesTheVoiceStream) {
    for (bool started : {true, false}) {
        SCOPED_TRACE(started);
        input = std::make_shared<FakeAudioInput>();
        played = 0;
        create();
        if (started) {
            ASSERT_EQ(listener->start(), std::nullopt);
        }
        std::shared_ptr<VoiceStream> stream = listener->beginVoice();
        if (started) {
            playUntil(0.1);
        }
        listener->stop();
        listener->waitUntilIdle();
        ASSERT_TRUE(stream->isFinished());
        std::size_t delivered = 0;
        while (stream->pop()) {
            ++delivered;
        }
        EXPECT_EQ(delivered, started ? 5u : 0u); // what came before stop, then the end
    }
}

TEST_F(ListenerTest, DroppedListenerStopsTheInputAndProcessesNothingMore) {
    startListening();
    playUntil(0.4);
    listener->waitUntilIdle(); // classifier results hold the listener until they have run
    std::weak_ptr<Listener> weak = listener;
    listener.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(input->push(makeBuffer(signal.data(), bufferFrames)));
}

TEST_F(ListenerTest, InputChangesAndClassifierFailuresReachTheirCallbacks) {
    using Cause = AudioInput::Cause;
    create();
    std::mutex causesMutex;
    std::vector<Cause> causes;
    QString failure;
    listener->inputChanged = [&](Cause cause) {
        std::lock_guard lock(causesMutex);
        causes.push_back(cause);
    };
    listener->failure = [&](const QString& m) { failure = m; };
    ASSERT_EQ(listener->start(), std::nullopt);
    EXPECT_TRUE(input->changeConfiguration());
    EXPECT_TRUE(input->changeConfiguration(Cause::server));
    record->onFailure(QStringLiteral("The classifier stopped."));
    EXPECT_EQ(failure, QStringLiteral("The classifier stopped."));
    listener->configurationChanged();
    std::lock_guard lock(causesMutex);
    EXPECT_EQ(causes, (std::vector<Cause>{Cause::source, Cause::server, Cause::source}));
}

// Audio, control and voice consumer on their own threads at once; the sanitizer build checks
// that they share nothing unguarded.
TEST_F(ListenerTest, AudioControlAndVoiceThreadsMeet) {
    score = highAround({0.51, 1.51});
    click(0.5);
    click(1.5);
    startListening();
    std::shared_ptr<VoiceStream> stream = listener->beginVoice();
    std::atomic<bool> done = false;
    std::thread audio([&] {
        playUntil(3.0);
        done = true;
    });
    std::atomic<std::size_t> received = 0;
    std::thread consumer([&, stream] {
        while (stream->pop()) {
            ++received;
        }
    });
    while (!done) {
        listener->setThreshold(0.35);
        std::this_thread::yield();
    }
    audio.join();
    listener->endVoice();
    consumer.join();
    EXPECT_GT(received.load(), 0u);
    EXPECT_EQ(gestures().size(), 2u);
}

// The wait before each try at a lost sound server, and what counts as one loss: the first loss
// says so, further failed tries do not, and after a reset the next loss starts afresh.
TEST(ServerRetry, WaitsLongerAfterEveryFailedTryAndStartsAfreshAfterAReset) {
    using std::chrono::milliseconds;
    const std::pair<int, milliseconds> delays[] = {
        {-1, milliseconds(1000)},
        {0, milliseconds(1000)},
        {1, milliseconds(2000)},
        {2, milliseconds(4000)},
        {3, milliseconds(8000)},
        {4, milliseconds(10000)},
        {5, milliseconds(10000)},
        {40, milliseconds(10000)},
        {std::numeric_limits<int>::max(), milliseconds(10000)}};
    for (const auto& [tries, delay] : delays) {
        SCOPED_TRACE(tries);
        EXPECT_EQ(ServerRetry::delay(tries), delay);
    }

    ServerRetry retry;
    EXPECT_FALSE(retry.waiting());
    EXPECT_TRUE(retry.loss());
    EXPECT_FALSE(retry.loss()); // a failed try during the same loss
    EXPECT_TRUE(retry.waiting());
    EXPECT_EQ(retry.nextDelay(), milliseconds(1000));
    EXPECT_EQ(retry.nextDelay(), milliseconds(2000));
    EXPECT_EQ(retry.tries(), 2);
    retry.reset();
    EXPECT_FALSE(retry.waiting());
    EXPECT_EQ(retry.tries(), 0);
    EXPECT_TRUE(retry.loss());
    EXPECT_EQ(retry.nextDelay(), milliseconds(1000));
}

} // namespace
} // namespace kestrola
