#include "ScriptedClassifier.h"

#include "detection/OfflineDetection.h"
#include "detection/SnapClassifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrola {
namespace {

using test::ScriptedClassifier;

// The offline path `kestrola detect` runs, as a library: its listener and worker threads are the
// same as when listening live.

// A recording of `seconds` of silence with a click at `clickAt`, at 48 kHz in 1024-frame buffers.
BufferSource clickRecording(double seconds, double clickAt) {
    auto frames = std::make_shared<std::int64_t>(0);
    const auto total = static_cast<std::int64_t>(seconds * 48000);
    const auto click = static_cast<std::int64_t>(clickAt * 48000);
    return [=]() -> AudioBufferPtr {
        if (*frames >= total) {
            return nullptr;
        }
        auto b = std::make_shared<AudioBuffer>();
        b->sampleRate = 48000;
        b->channelCount = 1;
        b->frameLength = std::min<std::int64_t>(1024, total - *frames);
        b->samples.assign(static_cast<std::size_t>(b->frameLength), 0.0f);
        if (click >= *frames && click < *frames + b->frameLength) {
            b->samples[static_cast<std::size_t>(click - *frames)] = 0.5f;
        }
        *frames += b->frameLength;
        return b;
    };
}

TEST(OfflineDetection, TrailingSilenceFinishesAGestureAtTheEnd) {
    struct Case {
        double silence;
        std::vector<int> counts;
    };
    // The click's onset is at 1.80998 s; its gesture needs a window ending at 2.385 s or later.
    for (const Case& c : {Case{1.0, {1}}, Case{0.5, {1}}, Case{0.3, {}}, Case{0.0, {}}}) {
        SCOPED_TRACE(c.silence);
        auto record = std::make_shared<ScriptedClassifier::Record>();
        std::vector<int> counts;
        std::vector<double> ends;
        OfflineDetectionOptions options;
        options.trailingSilenceSeconds = c.silence;
        const std::optional<ListenerError> error = runOfflineDetection(
            {48000, 1, true, false}, clickRecording(2.0, 1.8),
            [&](const AudioFormat& f) {
                return std::make_unique<ScriptedClassifier>(
                    f, [](double s, double e) { return s <= 1.81 && 1.81 <= e ? 0.9 : 0.0; },
                    record);
            },
            [&](const Listener::Report& r) {
                ends.push_back(r.end);
                if (r.count) {
                    counts.push_back(*r.count);
                }
            },
            options);
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(counts, c.counts);
        ASSERT_FALSE(ends.empty());
        EXPECT_LE(ends.back(), 2.0 + c.silence + 1e-9); // every window of the audio, no more
        EXPECT_GT(ends.back(), 2.0 + c.silence - 0.125);
    }
}

// Gives up on the first buffer, as a classifier does with a format it cannot analyse.
class FailingClassifier final : public SoundClassifier {
public:
    explicit FailingClassifier(int* analysed)
        : analysed_(analysed) {}
    void setHandlers(ResultHandler, FailureHandler onFailure) override {
        onFailure_ = std::move(onFailure);
    }
    void analyze(const AudioBuffer&, std::int64_t) override {
        ++*analysed_;
        onFailure_(QStringLiteral("This recording cannot be analysed."));
    }

private:
    int* analysed_;
    FailureHandler onFailure_;
};

TEST(OfflineDetection, AClassifierFailureEndsTheRunWithItsMessage) {
    int analysed = 0;
    int reports = 0;
    const std::optional<ListenerError> error = runOfflineDetection(
        {48000, 1, true, false}, clickRecording(60.0, 1.0),
        [&](const AudioFormat&) { return std::make_unique<FailingClassifier>(&analysed); },
        [&](const Listener::Report&) { ++reports; });
    EXPECT_EQ(error, (ListenerError{"Kestrola", 2, "This recording cannot be analysed."}));
    EXPECT_EQ(reports, 0);
    EXPECT_LT(analysed, 100); // it stopped reading instead of going through the minute
}

// Buffers of 1024 frames whose every sample is the buffer's number, counted as they are read.
struct NumberedRecording {
    int buffers = 0;
    std::mutex mutex;
    std::condition_variable advanced;
    int read = 0;

    BufferSource source() {
        return [this]() -> AudioBufferPtr {
            std::lock_guard lock(mutex);
            if (read == buffers) {
                return nullptr;
            }
            auto b = std::make_shared<AudioBuffer>();
            b->sampleRate = 48000;
            b->channelCount = 1;
            b->frameLength = 1024;
            b->samples.assign(1024, static_cast<float>(read));
            ++read;
            advanced.notify_all();
            return b;
        };
    }
};

// Holds the worker on its first buffer until the reader has read `until` buffers (or a second
// has passed), then records how many it read; records every buffer's position and number.
class HoldingClassifier final : public SoundClassifier {
public:
    struct Seen {
        std::vector<std::int64_t> positions;
        std::vector<float> numbers;
        int readWhileHeld = 0;
    };
    HoldingClassifier(NumberedRecording& recording, int until, Seen& seen)
        : recording_(recording)
        , until_(until)
        , seen_(seen) {}
    void setHandlers(ResultHandler, FailureHandler) override {}
    void analyze(const AudioBuffer& buffer, std::int64_t framePosition) override {
        if (seen_.positions.empty()) {
            std::unique_lock lock(recording_.mutex);
            recording_.advanced.wait_for(lock, std::chrono::seconds(1),
                                         [&] { return recording_.read >= until_; });
            lock.unlock();
            // A fixed wait for what must not happen: the reader going on past its bound.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
            seen_.readWhileHeld = recording_.read;
        }
        seen_.positions.push_back(framePosition);
        seen_.numbers.push_back(buffer.samples.back());
    }

private:
    NumberedRecording& recording_;
    int until_;
    Seen& seen_;
};

TEST(OfflineDetection, TheReaderRunsAheadByItsBoundAndDetectionGetsEveryBufferInOrder) {
    for (const std::ptrdiff_t ahead : {1, 8, 64}) {
        SCOPED_TRACE(ahead);
        NumberedRecording recording;
        recording.buffers = 300;
        HoldingClassifier::Seen seen;
        // One buffer in the worker's hands and `ahead` - 1 queued hold every slot; the reader
        // has read one more, which waits for a slot.
        const int mostRead = static_cast<int>(ahead) + 1;
        OfflineDetectionOptions options;
        options.buffersAhead = ahead;
        options.trailingSilenceSeconds = 0;
        const std::optional<ListenerError> error = runOfflineDetection(
            {48000, 1, true, false}, recording.source(),
            [&](const AudioFormat&) {
                return std::make_unique<HoldingClassifier>(recording, mostRead, seen);
            },
            [](const Listener::Report&) {}, options);
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(seen.readWhileHeld, mostRead);
        ASSERT_EQ(seen.positions.size(), 300u);
        for (std::size_t i = 0; i < seen.positions.size(); ++i) {
            ASSERT_EQ(seen.positions[i], static_cast<std::int64_t>(i) * 1024) << i;
            ASSERT_EQ(seen.numbers[i], static_cast<float>(i)) << i;
        }
    }
}

// Twenty seconds of faint noise with a snap-like burst (a click, then decaying noise) every
// 0.7 s, some over a louder hum, at 48 kHz in buffers of `bufferFrames`.
std::vector<AudioBufferPtr> burstRecording(std::int64_t bufferFrames) {
    std::vector<AudioBufferPtr> buffers;
    std::uint32_t noise = 12345;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    };
    const std::int64_t total = 20 * 48000;
    for (std::int64_t first = 0; first < total; first += bufferFrames) {
        auto b = std::make_shared<AudioBuffer>();
        b->sampleRate = 48000;
        b->channelCount = 1;
        b->frameLength = std::min<std::int64_t>(bufferFrames, total - first);
        b->samples.resize(static_cast<std::size_t>(b->frameLength));
        for (std::int64_t i = 0; i < b->frameLength; ++i) {
            const std::int64_t frame = first + i;
            const std::int64_t sinceBurst = frame % 33600;
            float x = 0.001f * next();
            if (frame > 10 * 48000)
                x += 0.05f * std::sin(static_cast<float>(frame) * 0.0196f);
            if (sinceBurst < 4800)
                x += 0.4f * next() * std::exp(-static_cast<float>(sinceBurst) / 600.0f);
            b->samples[static_cast<std::size_t>(i)] = x;
        }
        buffers.push_back(std::move(b));
    }
    return buffers;
}

// Whether the reader runs one buffer or many ahead, and however the recording is cut into buffers
// (`kestrola detect` reads long ones), every window and transient is the same.
TEST(OfflineDetection, ResultsAreThoseOfTheClassifierFedOnOneThread) {
    const AudioFormat format{48000, 1, true, false};
    const std::vector<AudioBufferPtr> buffers = burstRecording(1024);
    struct Window {
        double start;
        double score;
        std::vector<double> peaks;
        std::vector<double> scores;
        bool operator==(const Window&) const = default;
    };

    // The classifier alone, on this thread, with the silence the offline run adds at the end.
    std::vector<Window> expected;
    SnapClassifier classifier(format);
    classifier.setHandlers(
        [&](const SoundClassifier::Result& r) {
            Window w{r.start, r.classifications.front().confidence, {}, {}};
            for (const SoundClassifier::Transient& t : r.transients) {
                w.peaks.push_back(t.peak);
                w.scores.push_back(t.score);
            }
            expected.push_back(std::move(w));
        },
        [](const QString&) {});
    std::int64_t position = 0;
    auto feed = [&](const AudioBuffer& b) {
        classifier.analyze(b, position);
        position += b.frameLength;
    };
    for (const AudioBufferPtr& b : buffers)
        feed(*b);
    AudioBuffer silence;
    silence.sampleRate = 48000;
    silence.channelCount = 1;
    silence.frameLength = 1024;
    silence.samples.assign(1024, 0.0f);
    for (std::int64_t left = 48000; left > 0; left -= 1024) {
        silence.frameLength = std::min<std::int64_t>(1024, left);
        silence.samples.resize(static_cast<std::size_t>(silence.frameLength));
        feed(silence);
    }
    std::size_t transients = 0;
    for (const Window& w : expected)
        transients += w.peaks.size();
    ASSERT_GE(transients, 20u); // the bursts were measured: the comparison below means something

    struct Run {
        std::int64_t bufferFrames;
        std::ptrdiff_t ahead;
    };
    for (const Run run : {Run{1024, 1}, Run{1024, 64}, Run{8192, 16}, Run{1000, 3}}) {
        SCOPED_TRACE(testing::Message()
                     << run.bufferFrames << " frames, " << run.ahead << " ahead");
        const std::vector<AudioBufferPtr> cut = burstRecording(run.bufferFrames);
        std::size_t next = 0;
        std::vector<Window> got;
        OfflineDetectionOptions options;
        options.buffersAhead = run.ahead;
        options.silenceFrames = run.bufferFrames;
        const std::optional<ListenerError> error = runOfflineDetection(
            format, [&]() { return next < cut.size() ? cut[next++] : nullptr; },
            [](const AudioFormat& f) { return std::make_unique<SnapClassifier>(f); },
            [&](const Listener::Report& r) {
                Window w{r.start, r.score, {}, {}};
                for (const SoundClassifier::Transient& t : r.transients) {
                    w.peaks.push_back(t.peak);
                    w.scores.push_back(t.score);
                }
                got.push_back(std::move(w));
            },
            options);
        EXPECT_EQ(error, std::nullopt);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(got[i] == expected[i]) << "window " << i << " at " << expected[i].start;
    }
}

TEST(OfflineDetection, AnUnusableFormatIsTheListenersError) {
    const std::optional<ListenerError> error = runOfflineDetection(
        {0, 0, true, false}, [] { return AudioBufferPtr(); },
        [](const AudioFormat&) { return std::unique_ptr<SoundClassifier>(); },
        [](const Listener::Report&) {});
    EXPECT_EQ(error, Listener::microphoneError());
}

} // namespace
} // namespace kestrola
