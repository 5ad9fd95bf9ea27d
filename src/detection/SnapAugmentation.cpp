/*
 * Reshapes mono float signals: recursive filters, a windowed-sinc resampler, synthetic noise, a
 * room effect and a gain stage. Each call starts with fresh filter state, so a signal must be
 * passed whole; processing it in pieces would restart the filters at every seam. Noise takes its
 * randomness from the caller's generator, which advances with the calls, so their order decides
 * the result for a given seed. The babble bed is built from the pink noise and low-pass operations
 * here. Only the gain stage limits samples to ±1; the others may leave values beyond that.
 */
#include "detection/SnapAugmentation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kestrola::augmentation {

namespace {

constexpr double pi = std::numbers::pi;

// One biquad section, direct form I.
struct Biquad {
    // Coefficients are already divided by a0, which is why a0 has no field. The defaults pass a
    // signal through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The feedback history is kept in double and unrounded; only the stored sample is narrowed to
    // float. x2 and y2 must take the old x1 and y1 before those are overwritten.
    void run(Signal& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& s : x) {
            const double in = s;
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            s = static_cast<float>(y);
        }
    }
};

// Gain at 0 Hz is exactly 1, and at the corner it equals q. The corner is held to 0.45 of the
// rate, which keeps w below pi.
Biquad lowPassSection(double rate, double cornerHz, double q) {
    const double w = 2 * pi * std::min(cornerHz, 0.45 * rate) / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 - c) / 2 / a0;
    f.b1 = (1 - c) / a0;
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad peakSection(double rate, double centreHz, double db, double q) {
    // A 40 rather than 20 because the gain at the centre is a squared: for 12 dB, a is about 2 and
    // the peak about 4. Boost and cut by the same db undo each other, since a and 1/a swap places.
    const double a = std::pow(10.0, db / 40.0);
    const double w = 2 * pi * std::min(centreHz, 0.45 * rate) / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha / a;
    Biquad f;
    f.b0 = (1 + alpha * a) / a0;
    f.b1 = -2 * c / a0;
    f.b2 = (1 - alpha * a) / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha / a) / a0;
    return f;
}

} // namespace

void peak(Signal& x, double rate, double centreHz, double db) {
    if (centreHz < 0.45 * rate)
        peakSection(rate, centreHz, db, 1.4).run(x);
}

void addBabble(Signal& x, double rate, Random& random, double power) {
    Signal bed(x.size(), 0.0f);
    // The power of 1.0 is provisional; the bed is scaled again once the syllables are cut.
    addNoise(bed, random, false, 1.0);
    lowPass(bed, rate, 3500);
    // A high-pass by subtracting a low-passed copy: voices have little below 200 Hz.
    Signal low = bed;
    lowPass(low, rate, 200);
    std::uniform_real_distribution<double> syllable(0.08, 0.3), level(0.2, 1.0), chance(0, 1);
    double sum = 0;
    std::size_t at = 0;
    while (at < bed.size()) {
        const auto length = static_cast<std::size_t>(syllable(random) * rate);
        const bool voiced = chance(random) < 0.7;
        // The level is drawn only for a voiced stretch, so the number of draws varies. Reordering
        // them changes the babble a seed gives.
        const double g = voiced ? level(random) : 0.0;
        for (std::size_t i = at; i < std::min(bed.size(), at + length); ++i) {
            // Raised-cosine edges, so a syllable's start is no click.
            const double phase = static_cast<double>(i - at) / static_cast<double>(length);
            // The factor 3 reaches full level after about 11 % of the syllable and leaves it as
            // long before the end.
            const double edge = std::min(1.0, std::sin(pi * phase) * 3);
            bed[i] = static_cast<float>((bed[i] - low[i]) * g * edge);
            sum += static_cast<double>(bed[i]) * bed[i];
        }
        at += length;
    }
    const double mean = bed.empty() ? 0 : sum / static_cast<double>(bed.size());
    if (!(mean > 0))
        return;
    const float scale = static_cast<float>(std::sqrt(power / mean));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += scale * bed[i];
}

// Each output sample is a kernel-weighted sum of the input around its own position. Input beyond
// either end counts as silence, so the outermost samples fade.
Signal resample(const Signal& in, double fromRate, double toRate) {
    if (fromRate == toRate || in.empty())
        return in;
    const double step = fromRate / toRate; // input samples per output sample
    const double cutoff = 0.45 * std::min(fromRate, toRate) / fromRate; // cycles per input sample
    constexpr int zeroCrossings = 8;
    // Going from 48 to 16 kHz, the cutoff is 0.15 and the half width ceil(8 / 0.3) = 27 input
    // samples; going up in rate it is 9.
    const int halfWidth = static_cast<int>(std::ceil(zeroCrossings / (2 * cutoff)));
    // The kernel sampled finely once, read with linear interpolation.
    constexpr int phases = 64;
    // Two spare entries: a distance of exactly halfWidth reads index halfWidth * phases and, for
    // the interpolation, the one after it.
    std::vector<float> table(static_cast<std::size_t>(halfWidth * phases + 2));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double t = static_cast<double>(i) / phases;
        const double arg = 2 * cutoff * t;
        const double sinc = t == 0 ? 1.0 : std::sin(pi * arg) / (pi * arg);
        const double window = t >= halfWidth ? 0.0 : 0.5 + 0.5 * std::cos(pi * t / halfWidth);
        // The factor 2 * cutoff keeps the gain at low frequencies near 1 whatever the ratio.
        table[i] = static_cast<float>(2 * cutoff * sinc * window);
    }
    const auto outLength = static_cast<std::size_t>(std::floor(in.size() / step));
    Signal out(outLength);
    const auto last = static_cast<std::int64_t>(in.size()) - 1;
    for (std::size_t o = 0; o < outLength; ++o) {
        const double centre = o * step;
        const auto first = static_cast<std::int64_t>(std::ceil(centre - halfWidth));
        const auto end = static_cast<std::int64_t>(std::floor(centre + halfWidth));
        const std::int64_t from = std::max<std::int64_t>(first, 0);
        const std::int64_t to = std::min(end, last);
        // The kernel position steps by `phases` per input sample.
        float position = static_cast<float>((centre - static_cast<double>(from)) * phases);
        const float* source = in.data() + from;
        float sum = 0;
        for (std::int64_t k = from; k <= to; ++k, position -= phases) {
            const float p = std::abs(position);
            const auto i = static_cast<std::size_t>(p);
            const float frac = p - static_cast<float>(i);
            sum += *source++ * (table[i] + frac * (table[i + 1] - table[i]));
        }
        out[o] = sum;
    }
    return out;
}

Signal roundTrip(const Signal& in, double rate, double throughRate) {
    if (throughRate >= rate)
        return in;
    Signal back = resample(resample(in, rate, throughRate), throughRate, rate);
    // Both conversions round the length down: 1000 samples at 48 kHz become 333 at 16 kHz, then
    // 999. The resize restores the length so that sample positions still match the input.
    back.resize(in.size(), 0.0f);
    return back;
}

void lowPass(Signal& x, double rate, double cornerHz) {
    if (cornerHz >= 0.45 * rate)
        return;
    // The two q values belong together: each section's gain at the corner is its q, and 0.5412 *
    // 1.3066 = 0.707, the usual −3 dB.
    lowPassSection(rate, cornerHz, 0.5412).run(x);
    lowPassSection(rate, cornerHz, 1.3066).run(x);
}

void tilt(Signal& x, double rate, double db) {
    // y = x + g·(high-passed x): a shelf of `db` above about 1 kHz.
    const double g = std::pow(10.0, db / 20.0) - 1.0;
    const double rc = 1.0 / (2 * pi * 1000.0);
    const double k = rc / (rc + 1.0 / rate);
    double lastIn = 0, lastOut = 0;
    for (float& s : x) {
        const double high = k * (lastOut + s - lastIn);
        // Saved before s is overwritten, as the filter needs the dry input.
        lastIn = s;
        lastOut = high;
        s = static_cast<float>(s + g * high);
    }
}

void reverb(Signal& x, double rate, double rt60Seconds, double wet) {
    const std::array<double, 4> combSeconds = {0.0297, 0.0371, 0.0411, 0.0437};
    const std::array<double, 2> allPassSeconds = {0.005, 0.0017};
    Signal tail(x.size(), 0.0f);
    for (double seconds : combSeconds) {
        const auto delay = static_cast<std::size_t>(seconds * rate);
        // Each trip round the line loses 60 * seconds / rt60Seconds dB: with 0.0297 s and an rt60
        // of 0.3 s, 5.9 dB, a factor of 0.505.
        const double feedback = std::pow(10.0, -3.0 * seconds / rt60Seconds);
        std::vector<float> line(delay, 0.0f);
        double damp = 0;
        for (std::size_t i = 0, at = 0; i < x.size(); ++i) {
            // Read before the slot is rewritten, so the tail holds only delayed sound. x itself
            // stays dry until the final mix, so every comb hears the same input.
            const float out = line[at];
            damp = 0.7 * out + 0.3 * damp; // walls absorb the highs first
            line[at] = static_cast<float>(x[i] + feedback * damp);
            tail[i] += out;
            at = at + 1 == delay ? 0 : at + 1;
        }
    }
    for (double seconds : allPassSeconds) {
        const auto delay = std::max<std::size_t>(1, static_cast<std::size_t>(seconds * rate));
        std::vector<float> line(delay, 0.0f);
        constexpr float g = 0.5f;
        for (std::size_t i = 0, at = 0; i < tail.size(); ++i) {
            const float delayed = line[at];
            const float in = tail[i];
            line[at] = in + g * delayed;
            // With the same g in both lines the all-pass leaves the spectrum's levels alone and
            // only multiplies the echoes.
            tail[i] = delayed - g * in;
            at = at + 1 == delay ? 0 : at + 1;
        }
    }
    const float w = static_cast<float>(wet / combSeconds.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += w * tail[i];
}

void addNoise(Signal& x, Random& random, bool brown, double power) {
    // Uniform white noise from a small generator of its own: the filters below make it Gaussian
    // enough, and the library's normal distribution would cost more than all the rest.
    std::uint64_t state = random() | 1;
    auto white = [&state](Random&) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits become a number in [0, 1), then spread over ±√3, where a uniform value
        // has variance 1.
        return static_cast<float>(static_cast<double>(state >> 11) * 0x1.0p-53 * 3.4641 - 1.7320);
    };
    Signal noise(x.size());
    if (brown) {
        double level = 0;
        for (float& s : noise) {
            level = 0.995 * level + 0.1 * white(random); // leaky, so it stays bounded
            s = static_cast<float>(level);
        }
    } else {
        // Paul Kellet's economy pink filter.
        double b0 = 0, b1 = 0, b2 = 0;
        for (float& s : noise) {
            const double w = white(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            s = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
        }
    }
    double sum = 0;
    for (float s : noise)
        sum += static_cast<double>(s) * s;
    // Scaling by the measured mean makes the added noise meet `power` over this very buffer. An
    // empty or silent one is left by the test below, before the division.
    const double mean = noise.empty() ? 0 : sum / noise.size();
    if (!(mean > 0))
        return;
    const float scale = static_cast<float>(std::sqrt(power / mean));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += scale * noise[i];
}

void addWhite(Signal& x, Random& random, double power) {
    std::uint64_t state = random() | 1;
    // Uniform on ±√3·σ: the mean power asked for.
    const double scale = std::sqrt(power) * 3.4641 * 0x1.0p-53;
    const auto offset = static_cast<float>(std::sqrt(power) * 1.7320);
    for (float& s : x) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        s += static_cast<float>(static_cast<double>(state >> 11) * scale) - offset;
    }
}

void gain(Signal& x, double db) {
    const float g = static_cast<float>(std::pow(10.0, db / 20.0));
    // The clamp applies even at 0 dB, and what it cuts off is lost to any later step.
    for (float& s : x)
        s = std::clamp(s * g, -1.0f, 1.0f);
}

} // namespace kestrola::augmentation
