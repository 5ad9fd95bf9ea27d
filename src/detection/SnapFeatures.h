#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct kiss_fftr_state;

namespace kestrola {

// What the snap model looks at for one transient. Every value is a level ratio in dB (or a
// unitless shape measure), never an absolute level, so the same snap gives the same features at
// any gain from a quiet room to clipping, and the band edges are in Hz, so it gives the same
// features at any sample rate of 16 kHz and above. Below that (a headset's 8 or 11.025 kHz) the
// bands above half the rate read as empty; the model was fitted on such input too.
struct SnapFeatures {
    static constexpr int count = 30;
    std::array<float, count> values{};

    // Names in the order of `values`; the training tool writes them as the header of its table.
    static const std::array<const char*, count>& names();
};

// What a personal snap profile looks at: the snap model's features, then the spectrum at the peak
// and 20 ms later in finer detail (24 log-spaced bands from 300 to 7500 Hz, each in dB relative
// to the sum of all 24 in that spectrum, so gain does not move them). Finer than the model's six
// bands, because telling one hand's snap from a drip or a click of similar shape takes the
// hand's own resonances. Bands above half the sample rate read as empty, as the model's do.
struct ProfileFeatures {
    static constexpr int bandCount = 24;
    static constexpr int count = SnapFeatures::count + 2 * bandCount;
    static constexpr double firstBandHz = 300;
    static constexpr double lastBandHz = 7500;
    // Names this feature set in a stored profile and the negative bank; a profile or a bank of
    // another set cannot be compared with these values.
    static constexpr const char* setIdentifier = "snap30-bands24x2-v1";
    std::array<float, count> values{};

    // "band24_00_db" … for the spectrum at the peak, "late24_00_db" … for 20 ms later.
    static std::array<const char*, count> names();
};

// Computes SnapFeatures from the recent history of the classifier's mono signal. It owns its FFT
// plan and scratch buffers, sized once for the sample rate; computing features allocates nothing.
class SnapFeatureExtractor {
public:
    // Envelope block: short enough to resolve a snap's attack (about 1 ms), long enough to keep
    // the per-sample work to a few operations.
    static constexpr double blockSeconds = 0.002;
    // How much audio after the peak the features need before they can be computed.
    static constexpr double postSeconds = 0.12;
    // How much envelope history before the peak the isolation features read.
    static constexpr double preSeconds = 0.3;

    explicit SnapFeatureExtractor(double sampleRate);
    ~SnapFeatureExtractor();
    SnapFeatureExtractor(const SnapFeatureExtractor&) = delete;
    SnapFeatureExtractor& operator=(const SnapFeatureExtractor&) = delete;

    // The envelope runs at the sample rate divided by this (about 16 kHz or more); a block is
    // a whole number of its samples.
    int decimation() const { return decimation_; }
    int blockLength() const { return blockLength_; }
    int fftLength() const { return fftLength_; }

    // Envelope energies per block, oldest first, as a ring: `at(b)` gives block b's mean square.
    struct Envelope {
        const float* high = nullptr;     // above about 1 kHz
        const float* broad = nullptr;    // DC removed, otherwise the whole band (up to 8 kHz)
        const float* highPeak = nullptr; // largest squared sample above 1 kHz
        std::int64_t mask = 0;           // ring size − 1 (the size is a power of two)
        float highAt(std::int64_t b) const { return high[b & mask]; }
        float broadAt(std::int64_t b) const { return broad[b & mask]; }
        float highPeakAt(std::int64_t b) const { return highPeak[b & mask]; }
    };
    // Mono samples (still with any DC offset) as a ring, `at(frame)` for frames in the history.
    struct Samples {
        const float* data = nullptr;
        std::int64_t mask = 0;
        float at(std::int64_t frame) const { return data[frame & mask]; }
    };

    // Features of the transient whose loudest block is `peakBlock`; the envelope must hold
    // preSeconds before and postSeconds after it, the samples the frames around it.
    // With `profile`, also fills it (the same spectra, so no second transform): its first
    // SnapFeatures::count values are the returned features.
    SnapFeatures compute(const Envelope& envelope, const Samples& samples, std::int64_t peakBlock,
                         ProfileFeatures* profile = nullptr) const;

private:
    struct Spectrum {
        std::array<float, 6> bandsDb{}; // each band relative to the sum of all bands
        std::array<float, 6> bandEnergy{};
        float lowEnergy = 0; // below the first band (300 Hz), DC left out
        float flatness = 0;  // 0 (a pure tone) … 1 (white noise), 1–7.5 kHz
        float totalEnergy = 0;
    };
    // A transient's three analysis frames (at the peak, after it, before it), copied from the
    // samples with their means.
    static constexpr int frameCount = 3;
    void loadFrames(const Samples& samples,
                    const std::array<std::int64_t, frameCount>& firstFrames) const;
    // The spectrum of loaded frame `which`, which it windows in place. `fineDb`, when given,
    // receives the ProfileFeatures::bandCount fine band levels. Without `shape`, only the band
    // energies and the total are measured (no levels, low band or flatness).
    Spectrum spectrum(int which, float* fineDb = nullptr, bool shape = true) const;
    void fineBands(float* fineDb) const; // from power_

    double sampleRate_;
    int decimation_;
    int blockLength_;
    int fftLength_;       // the analysis window, in samples
    int transformLength_; // the window zero-padded to a fast length
    kiss_fftr_state* fft_ = nullptr;
    std::vector<float> window_;
    mutable std::array<std::vector<float>, frameCount> frames_;
    mutable std::array<float, frameCount> means_{};
    mutable std::vector<float> power_;
    mutable std::vector<float> spectrumScratch_; // kiss_fft_cpx pairs
    std::array<int, 7> bandEdges_{};             // bins
    int flatFirst_ = 0;
    int flatLast_ = 0;
    // Fine band edges in fractional bins: a band narrower than a bin (at 300 Hz) still reads the
    // share of the bins it covers, at every rate.
    std::array<float, ProfileFeatures::bandCount + 1> fineEdges_{};
};

} // namespace kestrola
