// The onset scan alone: samples per second over 1024-frame buffers of quiet noise with a snap-like
// click now and then.
#include "detection/OnsetDetector.h"
#include "detection/SnapSequence.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<float> testSignal(std::size_t frames) {
    std::vector<float> s(frames);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        s[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.002f;
        if (i % 24000 == 0) {
            s[i] = 0.6f;
        }
    }
    return s;
}

void onsetScan(benchmark::State& state) {
    constexpr double rate = 48000;
    constexpr std::int64_t bufferFrames = 1024;
    const std::vector<float> signal = testSignal(48000 * 10);
    kestrola::OnsetDetector detector;
    kestrola::WindowAccumulator window;
    kestrola::SnapSequence sequence;
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + bufferFrames > signal.size()) {
            at = 0;
        }
        kestrola::scanOnsets(signal.data() + at, bufferFrames, rate, window, detector, sequence);
        window.position += bufferFrames;
        at += bufferFrames;
        if (sequence.peaks.size() > 64) {
            sequence.peaks.clear(); // as classify would, so the list stays small
        }
        benchmark::DoNotOptimize(sequence.peaks.data());
    }
    state.SetItemsProcessed(state.iterations() * bufferFrames);
}
BENCHMARK(onsetScan);

} // namespace

BENCHMARK_MAIN();
