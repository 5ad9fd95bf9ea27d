// How long teaching takes on one core: finding ten snaps in 11 s of 48 kHz audio, augmenting them
// into every modelled rate's copies, measuring those with the classifier and fitting against the
// shipped negative bank. It must stay under 2 s.
#include "detection/NegativeBank.h"
#include "detection/SnapTeacher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace kestrola;

namespace {

// A snap-like burst (a resonant noise burst falling 20 dB in a few ms, over a low thump) every
// second, each a little different, in a quiet room.
teaching::Audio tenSnaps() {
    constexpr double rate = 48000;
    teaching::Audio audio{std::vector<float>(static_cast<std::size_t>(11 * rate), 0.0f), rate};
    std::mt19937 random(3);
    std::normal_distribution<float> white(0, 1);
    for (int s = 0; s < 10; ++s) {
        const auto start = static_cast<std::size_t>((0.7 + s) * rate);
        const double ring = 2400 * std::pow(2.0, (s % 5 - 2) * 0.05);
        double y1 = 0, y2 = 0;
        const double r = 0.995, w = 2 * std::numbers::pi * ring / rate;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * rate); ++i) {
            const double t = i / rate;
            const double y =
                white(random) * std::exp(-t / 0.004) + 2 * r * std::cos(w) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            const double thump = std::sin(2 * std::numbers::pi * 180 * t) * std::exp(-t / 0.01);
            audio.mono[start + i] += static_cast<float>(0.02 * y + 0.05 * thump);
        }
    }
    for (float& x : audio.mono)
        x += 1e-4f * white(random);
    return audio;
}

void profileFit(benchmark::State& state) {
    QString why;
    const std::optional<NegativeBank> bank = NegativeBank::load(NegativeBank::defaultPath(), &why);
    if (!bank) {
        const std::string message = "no negative bank: " + why.toStdString();
        state.SkipWithError(message.c_str());
        return;
    }
    const teaching::Audio audio = tenSnaps();
    std::size_t snaps = 0;
    for (auto _ : state) {
        const std::vector<double> peaks = teaching::findSnaps(audio);
        snaps = peaks.size();
        auto profile = teaching::fit({audio}, {peaks}, {}, *bank);
        benchmark::DoNotOptimize(profile);
    }
    state.counters["snaps"] = static_cast<double>(snaps);
}
BENCHMARK(profileFit)->Unit(benchmark::kMillisecond)->Iterations(3);

void bankLoad(benchmark::State& state) {
    const QString path = NegativeBank::defaultPath();
    for (auto _ : state) {
        QString why;
        auto bank = NegativeBank::load(path, &why);
        benchmark::DoNotOptimize(bank);
    }
}
BENCHMARK(bankLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
