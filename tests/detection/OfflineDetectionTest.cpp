#include "ScriptedClassifier.h"

#include "detection/OfflineDetection.h"

#include <gtest/gtest.h>

#include <memory>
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

TEST(OfflineDetection, AnUnusableFormatIsTheListenersError) {
    const std::optional<ListenerError> error = runOfflineDetection(
        {0, 0, true, false}, [] { return AudioBufferPtr(); },
        [](const AudioFormat&) { return std::unique_ptr<SoundClassifier>(); },
        [](const Listener::Report&) {});
    EXPECT_EQ(error, Listener::microphoneError());
}

} // namespace
} // namespace kestrola
