// The snap classifier alone on 48 kHz audio in 1024-frame buffers: quiet noise, and the same
// with a transient every 0.1 s (every one measured: the worst case for the feature work). Each
// run also counts the heap allocations made while analysing ("allocations/buffer").
#include "detection/SnapClassifier.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

using namespace kestrola;

namespace {
// Counts calls to the operator new replaced below, in the whole process. run() reads it before and
// after the analysis and keeps the difference, so building the recording stays out of the figure.
// Relaxed order is enough, as no other data depends on the count.
std::atomic<std::int64_t> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken here for exhausted memory, while operator
    // new must give a non-null pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::vector<AudioBuffer> recording(double seconds, int channels, double clicksPerSecond) {
    constexpr double rate = 48000;
    constexpr std::int64_t frames = 1024;
    // The fixed seed gives the mono and stereo runs the same noise values.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    std::vector<AudioBuffer> out;
    const auto total = static_cast<std::int64_t>(seconds * rate);
    const auto clickEvery =
        clicksPerSecond > 0 ? static_cast<std::int64_t>(rate / clicksPerSecond) : total + 1;
    // Every buffer is full, so the end is rounded up: 10 s is 480000 frames, which makes 469
    // buffers holding 480256.
    for (std::int64_t first = 0; first < total; first += frames) {
        AudioBuffer b;
        b.sampleRate = rate;
        b.channelCount = channels;
        b.frameLength = frames;
        b.samples.resize(static_cast<std::size_t>(frames * channels));
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t n = first + i;
            float v = noise(random);
            // With 10 clicks per second clickEvery is 4800, and a burst fills the first 96 frames
            // (2 ms) of each such stretch, its sign flipping every frame and its height falling to
            // 1/e after 20.
            if (n % clickEvery < 96)
                v += 0.5f * std::exp(-static_cast<float>(n % clickEvery) / 20.0f) *
                     ((n & 1) ? 1.0f : -1.0f);
            // Samples are planar: channel c starts at c * frames, and each channel gets the same
            // value.
            for (int c = 0; c < channels; ++c)
                b.samples[c * frames + i] = v;
        }
        out.push_back(std::move(b));
    }
    return out;
}

void run(benchmark::State& state, int channels, double clicksPerSecond) {
    constexpr double seconds = 10;
    const std::vector<AudioBuffer> buffers = recording(seconds, channels, clicksPerSecond);
    SnapClassifier classifier({48000, channels, true, false});
    double sum = 0;
    classifier.setHandlers(
        [&](const SoundClassifier::Result& r) { sum += r.classifications[0].confidence; },
        [](const QString&) {});
    // Never reset between iterations: the one classifier hears the repeated recording as a
    // continuous stream whose time does not jump back.
    std::int64_t position = 0;
    std::int64_t allocated = 0;
    for (auto _ : state) {
        const std::int64_t before = allocations.load(std::memory_order_relaxed);
        for (const AudioBuffer& b : buffers) {
            classifier.analyze(b, position);
            position += b.frameLength;
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["allocations/buffer"] =
        static_cast<double>(allocated) / static_cast<double>(state.iterations() * buffers.size());
    // One "item" is one second of audio: items per second is the real-time factor.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * seconds));
}

void quietMono(benchmark::State& s) {
    run(s, 1, 0);
}
void quietStereo(benchmark::State& s) {
    run(s, 2, 0);
}
void tenTransientsPerSecond(benchmark::State& s) {
    run(s, 1, 10);
}

} // namespace

BENCHMARK(quietMono)->Unit(benchmark::kMillisecond);
BENCHMARK(quietStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(tenTransientsPerSecond)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
