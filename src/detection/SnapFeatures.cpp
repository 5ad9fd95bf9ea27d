#include "detection/SnapFeatures.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace kestrola {

namespace {

// Keeps a ratio of two energies finite when both are digital silence; far below any level the
// detector gates on, so it does not bend the ratios of real sounds.
constexpr float tinyEnergy = 1e-14f;
constexpr float featureLimitDb = 80;

float ratioDb(float numerator, float denominator) {
    const float db = 10.0f * std::log10((numerator + tinyEnergy) / (denominator + tinyEnergy));
    return std::clamp(db, -featureLimitDb, featureLimitDb);
}

// Ratios against what came before the transient stop here: a background this far below the
// sound is as good as silence, and digital silence then measures like a quiet room.
constexpr float backgroundLimitDb = 50;

float backgroundRatioDb(float numerator, float denominator) {
    return std::clamp(ratioDb(numerator, denominator), -backgroundLimitDb, backgroundLimitDb);
}

int evenAtLeastTwo(double n) {
    const int rounded = static_cast<int>(std::lround(n / 2.0)) * 2;
    return std::max(rounded, 2);
}

} // namespace

const std::array<const char*, SnapFeatures::count>& SnapFeatures::names() {
    static const std::array<const char*, count> list = {
        "rise_db",       "sharp_db",     "isolation_db",         "isolation_broad_db",
        "decay10_db",    "decay20_db",   "decay40_db",           "decay120_db",
        "high_share_db", "band_300_db",  "band_1k_db",           "band_2k_db",
        "band_3k_db",    "band_4k_db",   "band_5k5_db",          "flatness",
        "late_flatness", "crest_db",     "late_low_db",          "late_total_db",
        "rise_300_db",   "rise_1k_db",   "rise_2k_db",           "rise_3k_db",
        "rise_4k_db",    "rise_5k5_db",  "after_over_before_db", "voicing_after_db",
        "closure_db",    "low_share_db",
    };
    return list;
}

std::array<const char*, ProfileFeatures::count> ProfileFeatures::names() {
    static const std::array<std::string, 2 * bandCount> fine = [] {
        std::array<std::string, 2 * bandCount> list;
        for (int b = 0; b < bandCount; ++b) {
            char name[32];
            std::snprintf(name, sizeof name, "band24_%02d_db", b);
            list[b] = name;
            std::snprintf(name, sizeof name, "late24_%02d_db", b);
            list[bandCount + b] = name;
        }
        return list;
    }();
    std::array<const char*, count> list{};
    for (int i = 0; i < SnapFeatures::count; ++i)
        list[i] = SnapFeatures::names()[i];
    for (int i = 0; i < 2 * bandCount; ++i)
        list[SnapFeatures::count + i] = fine[i].c_str();
    return list;
}

SnapFeatureExtractor::SnapFeatureExtractor(double sampleRate)
    : sampleRate_(sampleRate)
    , decimation_(std::max(1, static_cast<int>(sampleRate / 16000)))
    , blockLength_(decimation_ * std::max(1, static_cast<int>(std::lround(sampleRate / decimation_ *
                                                                          blockSeconds))))
    ,
    // 16 ms: long enough to tell a ringing tone from a noise burst, short enough to stay
    // inside a snap.
    fftLength_(evenAtLeastTwo(sampleRate * 0.016))
    ,
    // Zero-padded to a length of small factors: 16 ms is 706 samples at 44.1 kHz, and a transform
    // with a prime factor of 353 costs many times the padded one.
    transformLength_(kiss_fftr_next_fast_size_real(fftLength_)) {
    fft_ = kiss_fftr_alloc(transformLength_, 0, nullptr, nullptr);
    window_.resize(fftLength_);
    for (int i = 0; i < fftLength_; ++i)
        window_[i] =
            0.5f - 0.5f * static_cast<float>(std::cos(2 * std::numbers::pi * i / fftLength_));
    for (std::vector<float>& frame : frames_)
        frame.assign(transformLength_, 0.0f); // the padding stays zero
    power_.resize(transformLength_ / 2 + 1);
    spectrumScratch_.resize(2 * (transformLength_ / 2 + 1));

    constexpr std::array<double, 7> edgesHz = {300, 1000, 2000, 3000, 4000, 5500, 7500};
    const int lastBin = transformLength_ / 2;
    for (std::size_t i = 0; i < edgesHz.size(); ++i)
        bandEdges_[i] = std::clamp(
            static_cast<int>(std::lround(edgesHz[i] * transformLength_ / sampleRate)), 1, lastBin);
    flatFirst_ = bandEdges_[1];
    flatLast_ = std::max(bandEdges_[6], flatFirst_ + 1);

    // Bin k covers [k − ½, k + ½); nothing lies beyond the last bin.
    const double ratio = ProfileFeatures::lastBandHz / ProfileFeatures::firstBandHz;
    for (int b = 0; b <= ProfileFeatures::bandCount; ++b) {
        const double hz = ProfileFeatures::firstBandHz *
                          std::pow(ratio, static_cast<double>(b) / ProfileFeatures::bandCount);
        fineEdges_[b] = static_cast<float>(
            std::min(hz * transformLength_ / sampleRate, static_cast<double>(lastBin) + 0.5));
    }
}

void SnapFeatureExtractor::fineBands(float* fineDb) const {
    std::array<float, ProfileFeatures::bandCount> energy{};
    float total = 0;
    for (int b = 0; b < ProfileFeatures::bandCount; ++b) {
        const float from = fineEdges_[b], to = fineEdges_[b + 1];
        float sum = 0;
        for (int k = static_cast<int>(std::floor(from + 0.5f)); k + 0.5f > from && k - 0.5f < to;
             ++k) {
            const float overlap = std::min(to, k + 0.5f) - std::max(from, k - 0.5f);
            if (overlap > 0)
                sum += overlap * power_[k];
        }
        energy[b] = sum;
        total += sum;
    }
    for (int b = 0; b < ProfileFeatures::bandCount; ++b)
        fineDb[b] = ratioDb(energy[b], total);
}

SnapFeatureExtractor::~SnapFeatureExtractor() {
    kiss_fftr_free(fft_);
}

void SnapFeatureExtractor::loadFrames(
    const Samples& samples, const std::array<std::int64_t, frameCount>& firstFrames) const {
    // The three sums run side by side: each is a chain of dependent additions, in the order of
    // the samples, and three chains take the time of one.
    std::array<float*, frameCount> to{};
    for (int f = 0; f < frameCount; ++f)
        to[f] = frames_[f].data();
    float sum0 = 0, sum1 = 0, sum2 = 0;
    for (int i = 0; i < fftLength_; ++i) {
        const float a = samples.at(firstFrames[0] + i);
        const float b = samples.at(firstFrames[1] + i);
        const float c = samples.at(firstFrames[2] + i);
        to[0][i] = a;
        to[1][i] = b;
        to[2][i] = c;
        sum0 += a;
        sum1 += b;
        sum2 += c;
    }
    static_assert(frameCount == 3);
    means_ = {sum0 / static_cast<float>(fftLength_), sum1 / static_cast<float>(fftLength_),
              sum2 / static_cast<float>(fftLength_)};
}

SnapFeatureExtractor::Spectrum SnapFeatureExtractor::spectrum(int which, float* fineDb,
                                                              bool shape) const {
    float* frame = frames_[which].data();
    const float mean = means_[which];
    for (int i = 0; i < fftLength_; ++i)
        frame[i] = (frame[i] - mean) * window_[i];
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(spectrumScratch_.data());
    kiss_fftr(fft_, frame, bins);
    for (int k = 0; k <= transformLength_ / 2; ++k)
        power_[k] = bins[k].r * bins[k].r + bins[k].i * bins[k].i;
    if (fineDb)
        fineBands(fineDb);

    Spectrum result;
    std::array<float, 6> bandEnergy{};
    float total = 0;
    for (std::size_t b = 0; b < bandEnergy.size(); ++b) {
        for (int k = bandEdges_[b]; k < bandEdges_[b + 1]; ++k)
            bandEnergy[b] += power_[k];
        total += bandEnergy[b];
    }
    result.totalEnergy = total;
    result.bandEnergy = bandEnergy;
    if (!shape)
        return result;
    for (std::size_t b = 0; b < bandEnergy.size(); ++b)
        result.bandsDb[b] = ratioDb(bandEnergy[b], total);
    for (int k = 1; k < bandEdges_[0]; ++k)
        result.lowEnergy += power_[k];

    double logSum = 0;
    double sum = 0;
    for (int k = flatFirst_; k < flatLast_; ++k) {
        const double p = power_[k] + 1e-20;
        logSum += std::log(p);
        sum += p;
    }
    const int n = flatLast_ - flatFirst_;
    result.flatness = static_cast<float>(std::exp(logSum / n) / (sum / n));
    return result;
}

SnapFeatures SnapFeatureExtractor::compute(const Envelope& envelope, const Samples& samples,
                                           std::int64_t peakBlock, ProfileFeatures* profile) const {
    auto meanHigh = [&](std::int64_t from, std::int64_t to) { // inclusive block range
        float sum = 0;
        for (std::int64_t b = from; b <= to; ++b)
            sum += envelope.highAt(b);
        return sum / static_cast<float>(to - from + 1);
    };
    auto meanBroad = [&](std::int64_t from, std::int64_t to) {
        float sum = 0;
        for (std::int64_t b = from; b <= to; ++b)
            sum += envelope.broadAt(b);
        return sum / static_cast<float>(to - from + 1);
    };
    // Offsets in blocks of blockSeconds (2 ms).
    const float peakHigh = envelope.highAt(peakBlock);
    const float peakBroad = meanBroad(peakBlock - 1, peakBlock + 1);

    SnapFeatures f;
    auto& v = f.values;
    v[0] = backgroundRatioDb(peakHigh, meanHigh(peakBlock - 25, peakBlock - 6)); // 12–50 ms before
    v[1] = ratioDb(peakHigh, envelope.highAt(peakBlock - 2));                    // 4 ms before
    v[2] = backgroundRatioDb(peakHigh, meanHigh(peakBlock - 150, peakBlock - 25)); // 50–300 ms
    v[3] = backgroundRatioDb(peakBroad, meanBroad(peakBlock - 150, peakBlock - 25));
    v[4] = ratioDb(meanHigh(peakBlock + 3, peakBlock + 5), peakHigh);   // 6–12 ms after
    v[5] = ratioDb(meanHigh(peakBlock + 5, peakBlock + 10), peakHigh);  // 10–20 ms
    v[6] = ratioDb(meanHigh(peakBlock + 10, peakBlock + 20), peakHigh); // 20–40 ms
    v[7] = ratioDb(meanHigh(peakBlock + 20, peakBlock + 59), peakHigh); // 40–120 ms
    v[8] = ratioDb(meanHigh(peakBlock - 1, peakBlock + 2), meanBroad(peakBlock - 1, peakBlock + 2));

    const std::int64_t peakFrame = peakBlock * blockLength_;
    // The spectra at the peak, 20 ms later (a ringing body, clave, wood block or glass, is still
    // tonal then; a snap is gone or noisy) and 60 ms before it (what was there already).
    const auto lateStart = peakFrame + static_cast<std::int64_t>(std::lround(0.02 * sampleRate_));
    const auto beforeStart =
        peakFrame - fftLength_ / 4 - static_cast<std::int64_t>(std::lround(0.06 * sampleRate_));
    loadFrames(samples, {peakFrame - fftLength_ / 4, lateStart, beforeStart});
    float* fine = profile ? profile->values.data() + SnapFeatures::count : nullptr;
    const Spectrum atPeak = spectrum(0, fine);
    for (std::size_t b = 0; b < atPeak.bandsDb.size(); ++b)
        v[9 + b] = atPeak.bandsDb[b];
    v[15] = atPeak.flatness;
    // A ringing body (clave, wood block, glass) is still tonal 20 ms on; a snap is gone or noisy.
    const Spectrum late = spectrum(1, fine ? fine + ProfileFeatures::bandCount : nullptr);
    v[16] = late.flatness;
    // An impulse has a high crest; a burst of noise or a vowel has not.
    v[17] = ratioDb(std::max({envelope.highPeakAt(peakBlock - 1), envelope.highPeakAt(peakBlock),
                              envelope.highPeakAt(peakBlock + 1)}),
                    meanHigh(peakBlock - 1, peakBlock + 1));
    // Speech goes on in the low bands after a consonant; a snap leaves nothing behind.
    v[18] = late.bandsDb[0];
    v[19] = ratioDb(late.totalEnergy, atPeak.totalEnergy);
    // What the transient added to each band over what was there 60 ms before: a snap stands
    // out above 2 kHz even over speech or noise, whose own spectrum it leaves unchanged.
    const Spectrum before = spectrum(2, nullptr, false); // its bands alone
    for (std::size_t b = 0; b < atPeak.bandEnergy.size(); ++b)
        v[20 + b] = backgroundRatioDb(atPeak.bandEnergy[b], before.bandEnergy[b]);
    // Back to the background after a snap; a sound that starts there carries on.
    v[26] = backgroundRatioDb(meanHigh(peakBlock + 20, peakBlock + 59),
                              meanHigh(peakBlock - 150, peakBlock - 25));
    // A plosive opens into a vowel: the whole band swells after it. A snap adds nothing there.
    v[27] = backgroundRatioDb(meanBroad(peakBlock + 15, peakBlock + 59),
                              meanBroad(peakBlock - 150, peakBlock - 25));
    // ... and is preceded by the silence of the closure, a dip inside the speech around it.
    v[28] = backgroundRatioDb(meanBroad(peakBlock - 40, peakBlock - 12),
                              meanBroad(peakBlock - 150, peakBlock - 40));
    // The thump of the palm: a snap's burst comes with a low pressure pulse; a key's click, a
    // clave or a glass has next to nothing below 300 Hz.
    v[29] = ratioDb(atPeak.lowEnergy, atPeak.totalEnergy);
    if (profile)
        std::copy(v.begin(), v.end(), profile->values.begin());
    return f;
}

} // namespace kestrola
