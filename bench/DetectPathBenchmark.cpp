// The whole detect path (listener queue, onset scan, snap classifier, classify) over 10 minutes of
// 48 kHz audio, as `kestrola detect` runs it, without the file decoding. Reports how many times
// faster than real time it runs on one core and the peak resident memory of the process.
#include "detection/OfflineDetection.h"
#include "detection/SnapClassifier.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr double rate = 48000;
constexpr std::int64_t bufferFrames = 1024;
constexpr double recordingSeconds = 600;

// Ten seconds of room noise with a snap-like burst every 1.7 s, replayed as shared buffers.
std::vector<kestrola::AudioBufferPtr> loop() {
    std::vector<kestrola::AudioBufferPtr> buffers;
    std::uint32_t state = 987654321;
    std::int64_t frame = 0;
    const std::int64_t total = static_cast<std::int64_t>(rate * 10) / bufferFrames * bufferFrames;
    while (frame < total) {
        auto b = std::make_shared<kestrola::AudioBuffer>();
        b->sampleRate = rate;
        b->frameLength = bufferFrames;
        b->channelCount = 1;
        b->samples.resize(bufferFrames);
        for (std::int64_t i = 0; i < bufferFrames; ++i, ++frame) {
            state = state * 1664525u + 1013904223u;
            float x = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.004f;
            const std::int64_t sinceSnap = frame % static_cast<std::int64_t>(rate * 1.7);
            if (sinceSnap < 2000) {
                x += (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.2f *
                     (1.0f - static_cast<float>(sinceSnap) / 2000.0f);
            }
            b->samples[static_cast<std::size_t>(i)] = x;
        }
        buffers.push_back(std::move(b));
    }
    return buffers;
}

void detectPath(benchmark::State& state) {
    const std::vector<kestrola::AudioBufferPtr> buffers = loop();
    const auto recordingBuffers = static_cast<std::int64_t>(recordingSeconds * rate) / bufferFrames;
    std::int64_t gestures = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        std::int64_t next = 0;
        kestrola::BufferSource source = [&]() -> kestrola::AudioBufferPtr {
            if (next == recordingBuffers) {
                return nullptr;
            }
            return buffers[static_cast<std::size_t>(next++) % buffers.size()];
        };
        kestrola::runOfflineDetection(
            {rate, 1, true, false}, source,
            [](const kestrola::AudioFormat& f) {
                return std::make_unique<kestrola::SnapClassifier>(f);
            },
            [&gestures](const kestrola::Listener::Report& r) { gestures += r.count ? 1 : 0; });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    state.counters["x_realtime"] =
        recordingSeconds * static_cast<double>(state.iterations()) / seconds;
    state.counters["gestures"] =
        static_cast<double>(gestures) / static_cast<double>(state.iterations());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// Real time: the work runs on the listener's thread, not the benchmark's.
BENCHMARK(detectPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
