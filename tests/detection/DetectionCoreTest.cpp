#include "detection/OnsetDetector.h"
#include "detection/SnapSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestrola {
namespace {

// --- OnsetDetector ---------------------------------------------------------------------------

struct DetectCase {
    const char* name;
    float floor;
    float peak;
    bool onset;
    float floorAfter; // computed here in 32-bit, as the detector must
};

TEST(OnsetDetector, LevelAndFloorAdaptation) {
    const DetectCase cases[] = {
        // The level is max(3.5 × floor, 0.003) and must be exceeded strictly.
        {"at the minimum level", 0.0005f, 0.003f, false, 0.0005f + (0.003f - 0.0005f) * 0.2f},
        {"just above the minimum", 0.0005f, 0.0031f, true, 0.0005f + (0.0031f - 0.0005f) * 0.2f},
        // The level comes from the old floor (0.035), although the floor moves on this window.
        {"below 3.5 × floor", 0.01f, 0.034f, false, 0.01f + (0.034f - 0.01f) * 0.2f},
        {"above 3.5 × floor", 0.01f, 0.036f, true, 0.01f + (0.036f - 0.01f) * 0.2f},
        // Falling and equal peaks adapt with 6 %.
        {"falling", 0.1f, 0.0f, false, 0.1f + (0.0f - 0.1f) * 0.06f},
        {"equal", 0.02f, 0.02f, false, 0.02f},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnsetDetector d;
        d.floor = c.floor;
        EXPECT_EQ(d.detect(c.peak, 10.0), c.onset);
        EXPECT_EQ(d.floor, c.floorAfter);
        EXPECT_EQ(d.last, c.onset ? 10.0 : -1.0);
    }
}

TEST(OnsetDetector, RefractoryTimeIsInclusiveAndIgnoredWindowsDoNotMoveLast) {
    OnsetDetector d;
    d.floor = 0;
    EXPECT_TRUE(d.detect(0.5f, 0.5));
    d.floor = 0;
    EXPECT_FALSE(d.detect(0.5f, 0.6)); // 0.10 s later: ignored, `last` stays 0.5
    EXPECT_EQ(d.last, 0.5);
    d.floor = 0;
    EXPECT_FALSE(d.detect(0.5f, 0.62));
    d.floor = 0;
    EXPECT_TRUE(d.detect(0.5f, 0.63)); // 0.13 s after the first accepted onset
    EXPECT_EQ(d.last, 0.63);
}

TEST(OnsetDetector, FirstOnsetAtTimeZeroIsAccepted) {
    OnsetDetector d; // last = −1.0, so t = 0 is 1 s after it
    EXPECT_TRUE(d.detect(0.5f, 0.0));
}

TEST(OnsetDetector, AfterLongSilenceTheLevelBottomsOutAtTheMinimum) {
    OnsetDetector d;
    d.detect(0.8f, 0.0); // loud: the floor rises
    for (int i = 1; i < 2000; ++i) {
        d.detect(0.0f, i * 0.01);
    }
    EXPECT_LT(3.5f * d.floor, 0.003f);
    OnsetDetector below = d;
    EXPECT_FALSE(below.detect(0.0029f, 30.0));
    EXPECT_TRUE(d.detect(0.0031f, 30.0));
}

// --- Onset scan ------------------------------------------------------------------------------

// Runs the scan over `signal` cut into buffers of `bufferFrames`, advancing the position the way
// the listener does, and answers the onset times.
std::vector<double> scan(const std::vector<float>& signal, double rate, std::size_t bufferFrames) {
    OnsetDetector detector;
    WindowAccumulator window;
    SnapSequence sequence;
    for (std::size_t at = 0; at < signal.size(); at += bufferFrames) {
        const std::size_t n = std::min(bufferFrames, signal.size() - at);
        scanOnsets(signal.data() + at, static_cast<std::int64_t>(n), rate, window, detector,
                   sequence);
        window.position += static_cast<std::int64_t>(n);
    }
    return sequence.peaks;
}

std::vector<float> clicks(double rate, double seconds, const std::vector<double>& at) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds), 0.0f);
    for (double t : at) {
        s[static_cast<std::size_t>(t * rate)] = 0.5f;
    }
    return s;
}

TEST(OnsetScan, TimeIsThatOfTheSampleCompletingTheWindow) {
    struct Case {
        double rate;
        std::size_t clickFrame;
        double expected;
    };
    const Case cases[] = {
        {48000, 500, 959.0 / 48000},     // windows of 480: the click is in the second one
        {48000, 479, 479.0 / 48000},     // the last sample of the first window
        {48000, 480, 959.0 / 48000},     // the first sample of the second window
        {44100, 500, 881.0 / 44100},     // windows of 441
        {22050.5, 300, 439.0 / 22050.5}, // 220.505 truncates to 220
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<float> s(4096, 0.0f);
        s[c.clickFrame] = -0.5f; // the magnitude counts
        const std::vector<double> onsets = scan(s, c.rate, s.size());
        ASSERT_EQ(onsets.size(), 1u);
        EXPECT_EQ(onsets[0], c.expected);
    }
}

TEST(OnsetScan, WindowsRunAcrossBufferBoundaries) {
    const double rate = 48000;
    const std::vector<float> s = clicks(rate, 2.0, {0.1, 0.3, 0.35, 0.5, 1.2});
    const std::vector<double> whole = scan(s, rate, s.size());
    ASSERT_EQ(whole.size(), 4u); // 0.35 falls in the refractory time of 0.3
    for (std::size_t frames : {1u, 7u, 479u, 480u, 481u, 1024u, 4800u}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(scan(s, rate, frames), whole);
    }
}

// A snap-like burst: 0.5 of full scale falling with a 30 ms time constant, so that it stays above
// the minimum trigger level for longer than the refractory time.
void addBurst(std::vector<float>& s, double rate, double at) {
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * rate); ++i) {
        s[first + i] += 0.5f * std::exp(-static_cast<float>(i / rate) / 0.03f) * (i % 2 ? 1 : -1);
    }
}

TEST(OnsetScan, AGlitchSampleLeavesEveryLaterSnapOneOnset) {
    const double rate = 48000;
    const float glitches[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e30f, -3.0e38f};
    for (const float glitch : glitches) {
        SCOPED_TRACE(glitch);
        std::vector<float> s(static_cast<std::size_t>(rate * 5), 0.0f);
        s[static_cast<std::size_t>(0.2 * rate)] = glitch;
        addBurst(s, rate, 1.5);
        addBurst(s, rate, 3.5);
        std::vector<double> onsets = scan(s, rate, 1024);
        // The glitch itself may count as an onset; each burst after it is one onset, as alone.
        std::erase_if(onsets, [](double t) { return t < 1.0; });
        ASSERT_EQ(onsets.size(), 2u);
        EXPECT_NEAR(onsets[0], 1.5, 0.011);
        EXPECT_NEAR(onsets[1], 3.5, 0.011);
    }
}

TEST(OnsetScan, SampleRateBelow100HzNeverCompletesAWindow) {
    const std::vector<float> s(1000, 0.9f);
    EXPECT_TRUE(scan(s, 99.0, 100).empty());
    EXPECT_EQ(scan(s, 100.0, 100).size(), 1u); // window of one sample: the first is an onset
}

// --- SnapSequence ----------------------------------------------------------------------------

constexpr double threshold = 0.5;
constexpr double high = 0.9;
constexpr double low = 0.1;

TEST(SnapSequence, StaleOnsetsAreDiscardedWhateverTheScore) {
    SnapSequence s;
    s.peaks = {0.9, 1.0, 1.2, 1.6};
    EXPECT_EQ(s.classify(1.0, 1.5, low, threshold), std::nullopt);
    EXPECT_EQ(s.peaks, (std::vector<double>{1.0, 1.2, 1.6})); // one exactly at start stays
    EXPECT_TRUE(s.confirmed.empty());
    EXPECT_EQ(s.lastHighEnd, -std::numeric_limits<double>::infinity());
}

TEST(SnapSequence, HighWindowConfirmsOnsetsUpToItsEndInclusive) {
    SnapSequence s;
    s.peaks = {1.0, 1.5, 1.6};
    EXPECT_EQ(s.classify(1.0, 1.5, high, threshold), std::nullopt);
    EXPECT_EQ(s.confirmed, (std::vector<double>{1.0, 1.5}));
    EXPECT_EQ(s.peaks, (std::vector<double>{1.6}));
    EXPECT_EQ(s.lastHighEnd, 1.5);
}

TEST(SnapSequence, ScoreAtThresholdPassesAndNaNNever) {
    SnapSequence s;
    EXPECT_EQ(s.classify(0.0, 0.5, threshold, threshold), std::nullopt);
    EXPECT_EQ(s.confirmed, (std::vector<double>{0.25}));
    SnapSequence n;
    n.classify(0.0, 0.5, std::nan(""), threshold);
    EXPECT_TRUE(n.confirmed.empty());
    EXPECT_EQ(n.lastHighEnd, -std::numeric_limits<double>::infinity());
}

TEST(SnapSequence, MidpointSnapsFromHighWindowsWithoutOnsets) {
    SnapSequence s;
    // Overlapping high windows add one midpoint, from the first of them.
    s.classify(0.0, 0.5, high, threshold);
    s.classify(0.125, 0.625, high, threshold);
    s.classify(0.25, 0.75, high, threshold);
    EXPECT_EQ(s.confirmed, (std::vector<double>{0.25}));
    // A window starting exactly at the previous high window's end adds another one.
    // (The same call finishes the gesture of the first one.)
    EXPECT_EQ(s.classify(0.75, 1.25, high, threshold), 1);
    EXPECT_EQ(s.confirmed, (std::vector<double>{1.0}));
    // A low window in between does not move lastHighEnd.
    s.classify(1.0, 1.5, low, threshold);
    EXPECT_EQ(s.lastHighEnd, 1.25);
}

TEST(SnapSequence, GroupingAndFinishing) {
    struct Case {
        const char* name;
        std::vector<double> confirmed;
        double end;
        std::optional<int> answer;
        std::vector<double> left;
    };
    const Case cases[] = {
        {"gap of 0.45 is one gesture", {1.0, 1.45}, 2.1, 2, {}},
        {"gap of exactly 0.45 in binary too", {0.05, 0.5}, 1.1, 2, {}}, // 0.5 − 0.05 == 0.45
        {"gap of 0.4501 is two gestures", {1.0, 1.4501}, 2.03, 1, {1.4501}},
        {"finished exactly 0.575 after", {1.0, 1.3}, 1.875, 2, {}},
        {"not yet at 0.574", {1.0, 1.3}, 1.874, std::nullopt, {1.0, 1.3}},
        {"first group only, later ones wait", {1.0, 1.2, 2.0, 2.1, 2.2}, 3.0, 2, {2.0, 2.1, 2.2}},
        {"first group not finished holds the rest",
         {1.0, 1.2, 2.0},
         1.7,
         std::nullopt,
         {1.0, 1.2, 2.0}},
        {"long gestures count", {1.0, 1.3, 1.6, 1.9}, 2.5, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapSequence s;
        s.confirmed = c.confirmed;
        EXPECT_EQ(s.classify(c.end - 0.5, c.end, low, threshold), c.answer);
        EXPECT_EQ(s.confirmed, c.left);
    }
}

TEST(SnapSequence, TwoGroupsAreReportedByTwoCalls) {
    SnapSequence s;
    s.confirmed = {1.0, 1.2, 2.0};
    EXPECT_EQ(s.classify(2.5, 3.0, low, threshold), 2);
    EXPECT_EQ(s.classify(2.625, 3.125, low, threshold), 1);
    EXPECT_TRUE(s.confirmed.empty());
    EXPECT_EQ(s.classify(2.75, 3.25, low, threshold), std::nullopt);
}

TEST(SnapSequence, DoubleSnapThroughClassifierWindows) {
    // Onsets at 1.0 and 1.3; windows of 0.5 s every 0.125 s score high while they hold a snap.
    SnapSequence s;
    std::vector<double> onsets = {1.0, 1.3};
    std::vector<std::pair<double, int>> answers;
    for (int k = 0; k < 24; ++k) {
        const double start = k * 0.125;
        const double end = start + 0.5;
        while (!onsets.empty() && onsets.front() <= end) {
            s.peaks.push_back(onsets.front());
            onsets.erase(onsets.begin());
        }
        const bool holdsSnap = (start <= 1.0 && 1.0 <= end) || (start <= 1.3 && 1.3 <= end);
        if (std::optional<int> n = s.classify(start, end, holdsSnap ? high : low, threshold)) {
            answers.emplace_back(end, *n);
        }
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].second, 2);
    EXPECT_EQ(answers[0].first, 1.875); // the first window ending 0.575 s after 1.3
}

// A classifier that locates transients: each one it hands over is counted on its own, the
// windows only finish gestures. Windows end every 0.125 s; each transient is handed over with
// the first window ending 0.125 s or more after its peak, as the snap classifier measures it.
TEST(SnapSequence, TransientsAtOrAboveTheThresholdAreSnapsAtTheirOwnTimes) {
    struct Transient {
        double peak;
        double score;
    };
    struct Case {
        const char* name;
        std::vector<Transient> transients;
        std::vector<std::pair<double, int>> answers; // (window end, count)
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"a loud snap and two soft ones 0.2 s apart, all scored high",
         {{1.0, 0.99}, {1.2, 0.6}, {1.4, 0.55}},
         {{2.0, 3}}},
        {"two snaps 0.3 s apart", {{1.0, 0.9}, {1.3, 0.9}}, {{1.875, 2}}},
        {"a gap of 0.45 s is one gesture", {{1.0, 0.9}, {1.45, 0.9}}, {{2.125, 2}}},
        {"a snap and another 0.5 s later are two gestures",
         {{1.0, 0.9}, {1.5, 0.9}},
         {{1.625, 1}, {2.125, 1}}},
        {"four snaps are counted as four",
         {{1.0, 0.9}, {1.3, 0.9}, {1.6, 0.9}, {1.9, 0.9}},
         {{2.5, 4}}},
        {"below the lower bar is not a snap, even next to a strong one",
         {{1.0, 0.9}, {1.3, 0.9 * threshold * SnapSequence::weakFactor}},
         {{1.625, 1}}},
        {"exactly the threshold is a snap", {{1.0, threshold}}, {{1.625, 1}}},
        {"a score that is not a number never counts", {{1.0, nan}}, {}},
        {"a second transient within 0.13 s is the same snap",
         {{0.87, 0.9}, {0.999, 0.9}},
         {{1.5, 1}}},
        {"0.13 s later it is another snap", {{0.87, 0.9}, {1.0, 0.9}}, {{1.625, 2}}},
        {"a low transient does not hide a high one right after it",
         {{1.0, 0.1}, {1.03, 0.9}},
         {{1.625, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapSequence s;
        std::vector<std::pair<double, int>> answers;
        std::size_t next = 0;
        for (int k = 0; k < 32; ++k) {
            const double end = 0.5 + k * 0.125;
            while (next < c.transients.size() && c.transients[next].peak + 0.125 <= end) {
                s.countTransient(c.transients[next].peak, c.transients[next].score, threshold);
                ++next;
            }
            if (std::optional<int> n = s.finishGesture(end)) {
                answers.emplace_back(end, *n);
            }
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(s.confirmed.empty());
        EXPECT_TRUE(s.peaks.empty()); // the onset list is not used on this path
    }
}

// Windows end every 0.125 s; each transient is handed over with the first window ending 0.125 s
// or more after its peak. Answers (window end, count) of every gesture reported.
std::vector<std::pair<double, int>>
countedByTransients(const std::vector<std::pair<double, double>>& transients) {
    SnapSequence s;
    std::vector<std::pair<double, int>> answers;
    std::size_t next = 0;
    for (int k = 0; k < 40; ++k) {
        const double end = 0.5 + k * 0.125;
        while (next < transients.size() && transients[next].first + 0.125 <= end) {
            s.countTransient(transients[next].first, transients[next].second, threshold);
            ++next;
        }
        if (std::optional<int> n = s.finishGesture(end)) {
            answers.emplace_back(end, *n);
        }
    }
    EXPECT_TRUE(s.confirmed.empty());
    return answers;
}

// A weaker transient (at least weakFactor times the threshold) is a snap when it lies within
// 0.45 s of a snap at the full threshold, before or after it; a gesture always needs one of
// those, and the gap, quiet and same-snap rules stay as they are.
TEST(SnapSequence, AWeakerTransientCountsOnlyWithinReachOfAStrongSnap) {
    const double weak = threshold * SnapSequence::weakFactor; // exactly the lower bar
    const double tooWeak = weak * 0.9;
    const double strong = 0.9;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> transients; // (peak, score)
        std::vector<std::pair<double, int>> answers;       // (window end, count)
    };
    const Case cases[] = {
        {"a weak snap 0.2 s after a strong one", {{1.0, strong}, {1.2, weak}}, {{1.875, 2}}},
        {"a weak snap 0.2 s before a strong one", {{1.0, weak}, {1.2, strong}}, {{1.875, 2}}},
        {"a weak snap on each side", {{1.0, weak}, {1.3, strong}, {1.6, weak}}, {{2.25, 3}}},
        {"a weak snap alone is nothing", {{1.0, weak}}, {}},
        {"two weak snaps together are nothing", {{1.0, weak}, {1.3, weak}}, {}},
        {"below the lower bar it does not join", {{1.0, strong}, {1.2, tooWeak}}, {{1.625, 1}}},
        {"a weak snap 0.6 s after a gesture is not joined to it",
         {{1.0, strong}, {1.6, weak}},
         {{1.625, 1}}},
        {"a weak snap 0.6 s before a strong one is not joined",
         {{1.0, weak}, {1.6, strong}},
         {{2.25, 1}}},
        {"0.45 s is still within reach", {{1.0, strong}, {1.45, weak}}, {{2.125, 2}}},
        {"reach is counted from the strong snap, not from a weak one",
         {{1.0, strong}, {1.4, weak}, {1.8, weak}},
         {{2.0, 2}}},
        {"a weak click within 0.13 s before a strong one is the same snap",
         {{1.0, weak}, {1.034, strong}},
         {{1.625, 1}}},
        {"a weak click within 0.13 s after a strong one is the same snap",
         {{1.0, strong}, {1.034, weak}},
         {{1.625, 1}}},
        {"a snap of two weak clicks before a strong snap counts once",
         {{1.0, weak}, {1.034, weak}, {1.3, strong}},
         {{1.875, 2}}},
        {"four with weak ones are still four",
         {{1.0, strong}, {1.3, weak}, {1.6, strong}, {1.9, weak}},
         {{2.5, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countedByTransients(c.transients), c.answers);
    }
}

} // namespace
} // namespace kestrola
