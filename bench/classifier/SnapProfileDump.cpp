// Measures the transients of recordings with a personal profile's features, at each rate a
// profile models, and writes them as the negative bank the program ships:
//   snap_profile_dump --bank OUT [--per-rate N] [--speech WAV] FILE…
// (tools/classifier/make_negative_bank.py runs it on the training split's negatives; --speech
// WAV adds the talk that teaching lays under snaps, kept at 16 kHz), or prints
// them at each file's own rate for inspection:
//   snap_profile_dump FILE…  →  file <tab> peak seconds <tab> features…
#include "SoundFile.h"
#include "detection/NegativeBank.h"
#include "detection/SnapAugmentation.h"
#include "detection/SnapTeacher.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>

using namespace kestrola;

int main(int argc, char** argv) {
    std::string out, speech;
    std::size_t perRate = 6000;
    std::vector<std::string> files;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--bank") && a + 1 < argc)
            out = argv[++a];
        else if (!std::strcmp(argv[a], "--speech") && a + 1 < argc)
            speech = argv[++a];
        else if (!std::strcmp(argv[a], "--per-rate") && a + 1 < argc)
            perRate = std::stoul(argv[++a]);
        else
            files.emplace_back(argv[a]);
    }
    const bool print = out.empty();
    NegativeBank bank;
    for (double rate : SnapProfile::modelRates)
        bank.sets.push_back({rate, {}});
    for (const std::string& path : files) {
        const auto file = bench::SoundFile::read(path);
        if (!file) {
            std::fprintf(stderr, "snap_profile_dump: cannot read %s\n", path.c_str());
            return 1;
        }
        const int channels = file->format.channelCount;
        std::vector<float> mono(file->interleaved.size() / channels);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += file->interleaved[i * channels + c];
            mono[i] = sum / channels;
        }
        if (print) {
            for (const auto& m : teaching::measure(mono, file->format.sampleRate)) {
                std::printf("%s\t%.4f", path.c_str(), m.peak);
                for (float v : m.features.values)
                    std::printf("\t%.2f", v);
                std::printf("\n");
            }
            continue;
        }
        for (NegativeBank::Set& set : bank.sets) {
            // The top prototype hears any rate of 16 kHz and above as it is.
            const double rate =
                set.rate == SnapProfile::modelRates[0] && file->format.sampleRate >= set.rate
                    ? file->format.sampleRate
                    : set.rate;
            for (const auto& m : teaching::measure(
                     augmentation::resample(mono, file->format.sampleRate, rate), rate))
                set.samples.push_back(m.features.values);
        }
    }
    if (print)
        return 0;
    for (NegativeBank::Set& set : bank.sets) {
        std::fprintf(stderr, "%.0f Hz: %zu transients\n", set.rate, set.samples.size());
        if (set.samples.size() > perRate) { // an even, deterministic thinning
            std::vector<SnapProfile::Sample> kept;
            for (std::size_t i = 0; i < perRate; ++i)
                kept.push_back(set.samples[i * set.samples.size() / perRate]);
            set.samples = std::move(kept);
        }
    }
    if (!speech.empty()) {
        const auto file = bench::SoundFile::read(speech);
        if (!file || file->format.channelCount != 1) {
            std::fprintf(stderr, "snap_profile_dump: cannot read %s as mono\n", speech.c_str());
            return 1;
        }
        bank.speechRate = 16000;
        bank.speech = augmentation::resample(file->interleaved, file->format.sampleRate, 16000);
        std::fprintf(stderr, "speech: %.1f s\n", bank.speech.size() / bank.speechRate);
    }
    QFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) || file.write(bank.serialise()) < 0) {
        std::fprintf(stderr, "snap_profile_dump: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
