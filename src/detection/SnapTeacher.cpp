#include "detection/SnapTeacher.h"

#include "detection/SnapAugmentation.h"
#include "detection/SnapClassifier.h"
#include "detection/SnapLearning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kestrola::teaching {

namespace {

namespace aug = augmentation;
constexpr int n = SnapProfile::dimensions;

// Where each taught snap's cut begins and ends around its peak, seconds.
constexpr double cutBefore = 0.06;
constexpr double cutAfter = 0.30;
constexpr double positiveWithinSeconds = 0.008;
constexpr std::size_t maxStoredNegatives = 300; // per prototype
constexpr std::size_t minimumForCovariance = 8; // positives
// The boundary's widest: this many times the distance² within which 95 % of the copies lie.
constexpr double boundaryReach = 3.0;

// Shrinkage towards the diagonal, and the smallest spread a feature may have: a prototype of a few
// hundred snaps in 78 dimensions must not believe a feature never varies.
constexpr double shrinkage = 0.4;
constexpr double varianceFloorDb2 = 1.0;       // dB²
constexpr double varianceFloorFlatness = 1e-4; // flatness is 0…1
// Flatness at the peak and 20 ms later are the two features that are not in dB.
bool isFlatness(int d) {
    return d == 15 || d == 16;
}

struct Cut {
    aug::Signal samples;
    std::size_t peak = 0; // index of the peak in `samples`
};

std::vector<Cut> cutSnaps(const Audio& audio, const std::vector<double>& peaks) {
    std::vector<Cut> cuts;
    const double rate = audio.sampleRate;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        double from = peaks[i] - cutBefore, to = peaks[i] + cutAfter;
        // Never into the neighbouring snaps.
        if (i > 0)
            from = std::max(from, (peaks[i - 1] + peaks[i]) / 2);
        if (i + 1 < peaks.size())
            to = std::min(to, (peaks[i] + peaks[i + 1]) / 2);
        const auto first = static_cast<std::int64_t>(std::max(0.0, from * rate));
        const auto last = std::min(static_cast<std::int64_t>(to * rate),
                                   static_cast<std::int64_t>(audio.mono.size()));
        if (last <= first)
            continue;
        Cut cut;
        cut.samples.assign(audio.mono.begin() + first, audio.mono.begin() + last);
        cut.peak = static_cast<std::size_t>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(peaks[i] * rate) - first));
        // Fades, so the cut's edges are no transients of their own.
        const std::size_t fadeIn = std::min(cut.peak / 2, static_cast<std::size_t>(0.01 * rate));
        const std::size_t fadeOut =
            std::min(cut.samples.size() - cut.peak - 1, static_cast<std::size_t>(0.05 * rate));
        for (std::size_t k = 0; k < fadeIn; ++k)
            cut.samples[k] *= static_cast<float>(k) / fadeIn;
        for (std::size_t k = 0; k < fadeOut; ++k)
            cut.samples[cut.samples.size() - 1 - k] *= static_cast<float>(k) / fadeOut;
        cuts.push_back(std::move(cut));
    }
    return cuts;
}

// The cuts, in a shuffled order, as 1–3-snap gestures; gives the signal and its snap peaks.
aug::Signal arrange(const std::vector<Cut>& cuts, double rate, aug::Random& random,
                    std::vector<double>& peaks, std::vector<std::size_t>& which) {
    std::vector<std::size_t> order(cuts.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> size(1, 3);
    std::uniform_real_distribution<double> gap(0.15, 0.45), pause(0.9, 1.5);
    aug::Signal out;
    double t = 0.4; // the classifier's history before the first snap
    std::size_t next = 0;
    while (next < order.size()) {
        const int count = size(random);
        for (int k = 0; k < count && next < order.size(); ++k, ++next) {
            const Cut& cut = cuts[order[next]];
            const auto start = static_cast<std::int64_t>(std::lround(t * rate)) -
                               static_cast<std::int64_t>(cut.peak);
            const auto at = static_cast<std::size_t>(std::max<std::int64_t>(0, start));
            if (out.size() < at + cut.samples.size())
                out.resize(at + cut.samples.size(), 0.0f);
            for (std::size_t i = 0; i < cut.samples.size(); ++i)
                out[at + i] += cut.samples[i];
            peaks.push_back(static_cast<double>(at + cut.peak) / rate);
            which.push_back(order[next]);
            t += gap(random);
        }
        t += pause(random);
    }
    out.resize(static_cast<std::size_t>((t + 0.3) * rate), 0.0f);
    return out;
}

double snapPower(const aug::Signal& x, double rate, const std::vector<double>& peaks) {
    double sum = 0;
    std::size_t count = 0;
    for (double p : peaks) {
        const auto from = static_cast<std::size_t>(std::max(0.0, (p - 0.005) * rate));
        const auto to = std::min(x.size(), static_cast<std::size_t>((p + 0.015) * rate));
        for (std::size_t i = from; i < to; ++i, ++count)
            sum += static_cast<double>(x[i]) * x[i];
    }
    return count ? sum / count : 0;
}

void normalise(aug::Signal& x, double peakDb) {
    float peak = 0;
    for (float s : x)
        peak = std::max(peak, std::abs(s));
    if (peak > 0)
        aug::gain(x, peakDb - 20 * std::log10(peak));
}

// How much a copy is degraded: the taught snaps as they are (but for level and the
// microphone's floor), only coloured (another microphone, another position of the hand), or
// coloured and put into a room, a band limit, noise or talk. Half the copies stay near the quiet
// room the snaps were taught in, since that is where most snaps are heard.
enum class Degree { clean, coloured, degraded };

// Lays a stretch of `talk` (at the copy's rate) under the whole copy, at `power`.
void addTalk(aug::Signal& x, const aug::Signal& talk, aug::Random& random, double power) {
    if (talk.empty())
        return;
    double talkPower = 0;
    for (float v : talk)
        talkPower += static_cast<double>(v) * v;
    talkPower /= static_cast<double>(talk.size());
    if (talkPower <= 0)
        return;
    const auto g = static_cast<float>(std::sqrt(power / talkPower));
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, talk.size() - 1)(random);
    for (float& v : x) {
        v += g * talk[at];
        at = at + 1 == talk.size() ? 0 : at + 1;
    }
}

// One copy of the arranged snaps at `rate`; `talk` is the bank's speech at that rate.
aug::Signal degrade(aug::Signal x, double rate, aug::Random& random,
                    const std::vector<double>& peaks, Degree degree, const aug::Signal& talk) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto colour = [&](double p) { return degree != Degree::clean && unit(random) < p; };
    auto harm = [&](double p) { return degree == Degree::degraded && unit(random) < p; };
    if (colour(0.5))
        aug::tilt(x, rate, std::uniform_real_distribution<double>(-6, 6)(random));
    for (int band = 0; band < 2; ++band)
        if (colour(0.6))
            aug::peak(x, rate, std::uniform_real_distribution<double>(400, 7000)(random),
                      std::uniform_real_distribution<double>(-6, 6)(random));
    if (harm(0.5))
        aug::reverb(x, rate, std::uniform_real_distribution<double>(0.15, 0.7)(random),
                    std::uniform_real_distribution<double>(0.2, 0.8)(random));
    if (harm(0.3))
        aug::lowPass(x, rate, unit(random) < 0.5 ? 4000 : 8000);
    if (harm(0.3))
        x = aug::roundTrip(x, rate, unit(random) < 0.5 ? 16000 : 8000);
    normalise(x, -6);
    const double power = snapPower(x, rate, peaks);
    if (harm(0.6)) {
        const bool brown = unit(random) < 0.5;
        const double snrDb = std::uniform_real_distribution<double>(10, 30)(random);
        aug::addNoise(x, random, brown, power * std::pow(10.0, -snrDb / 10));
    }
    // Talk in the room: what follows a snap there inflates its decay. Real speech where the
    // bank has some, else talk-like noise.
    if (harm(0.4)) {
        const double talkPower =
            power * std::pow(10.0, -std::uniform_real_distribution<double>(0, 20)(random) / 10);
        if (talk.empty())
            aug::addBabble(x, rate, random, talkPower);
        else
            addTalk(x, talk, random, talkPower);
    }
    // Level: a quiet snap far from the microphone to one that clips, over the microphone's own
    // floor, which fills the bands a quiet snap hardly reaches.
    aug::gain(x, degree == Degree::clean ? 0.0
                                         : std::uniform_real_distribution<double>(-30, 8)(random));
    aug::addWhite(x, random,
                  std::pow(10.0, std::uniform_real_distribution<double>(-85, -65)(random) / 10));
    return x;
}

struct Positive {
    SnapProfile::Sample features;
    std::size_t snap; // which taught snap
};

std::vector<Positive> positivesOf(const aug::Signal& x, double rate,
                                  const std::vector<double>& peaks,
                                  const std::vector<std::size_t>& which) {
    std::vector<Positive> out;
    for (const Measured& m : measure(x, rate)) {
        for (std::size_t i = 0; i < peaks.size(); ++i)
            if (std::abs(peaks[i] - m.peak) <= positiveWithinSeconds) {
                out.push_back({m.features.values, which[i]});
                break;
            }
    }
    return out;
}

// Ten taught snaps show less of how one person's snaps differ than their next hundred will:
// each snap's copies are moved away from the hand's mean by `spread` − 1 times that snap's own
// offset, so the prototype is wider along the directions the hand's snaps really vary in (and
// not along those of noise or rooms, which the copies already cover).
std::vector<SnapProfile::Sample> spreadBetweenSnaps(const std::vector<Positive>& positives,
                                                    std::size_t snaps, double spread) {
    std::vector<std::array<double, n>> sums(snaps, std::array<double, n>{});
    std::vector<double> counts(snaps, 0.0);
    std::array<double, n> mean{};
    for (const Positive& p : positives) {
        for (int d = 0; d < n; ++d)
            sums[p.snap][d] += p.features[d];
        counts[p.snap] += 1;
    }
    std::size_t used = 0;
    for (std::size_t s = 0; s < snaps; ++s)
        if (counts[s] > 0) {
            ++used;
            for (int d = 0; d < n; ++d)
                mean[d] += sums[s][d] / counts[s];
        }
    for (double& m : mean)
        m /= std::max<std::size_t>(used, 1);
    std::vector<SnapProfile::Sample> out;
    out.reserve(positives.size());
    for (const Positive& p : positives) {
        SnapProfile::Sample x = p.features;
        for (int d = 0; d < n; ++d)
            x[d] += static_cast<float>((spread - 1) * (sums[p.snap][d] / counts[p.snap] - mean[d]));
        out.push_back(x);
    }
    return out;
}

} // namespace

std::vector<Measured> measure(const std::vector<float>& mono, double sampleRate) {
    std::vector<Measured> out;
    const AudioFormat format{sampleRate, 1};
    SnapClassifier classifier(format);
    classifier.setHandlers([](const SoundClassifier::Result&) {}, [](const QString&) {});
    classifier.setProfileObserver([&out](double peak, const ProfileFeatures& f, float score) {
        out.push_back({peak, f, score});
    });
    constexpr std::int64_t bufferFrames = 4096;
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.channelCount = 1;
    const auto total = static_cast<std::int64_t>(mono.size());
    // The features of the last transient need postSeconds after it: silence closes the audio.
    const auto padded = total + static_cast<std::int64_t>(0.3 * sampleRate);
    for (std::int64_t at = 0; at < padded; at += bufferFrames) {
        const std::int64_t frames = std::min(bufferFrames, padded - at);
        buffer.frameLength = frames;
        buffer.samples.assign(static_cast<std::size_t>(frames), 0.0f);
        for (std::int64_t i = 0; i < frames && at + i < total; ++i)
            buffer.samples[static_cast<std::size_t>(i)] = mono[static_cast<std::size_t>(at + i)];
        classifier.analyze(buffer, at);
    }
    return out;
}

std::vector<double> findSnaps(const Audio& audio) {
    struct Candidate {
        double peak;
        float level;
    };
    std::vector<Candidate> candidates;
    float loudest = 0;
    const double rate = audio.sampleRate;
    for (const Measured& m : measure(audio.mono, rate)) {
        const auto centre = static_cast<std::int64_t>(m.peak * rate);
        const auto reach = static_cast<std::int64_t>(0.008 * rate);
        float level = 0;
        for (std::int64_t i = std::max<std::int64_t>(0, centre - reach);
             i <
             std::min<std::int64_t>(static_cast<std::int64_t>(audio.mono.size()), centre + reach);
             ++i)
            level = std::max(level, std::abs(audio.mono[static_cast<std::size_t>(i)]));
        // Stands above the 50–300 ms before it (isolation_db).
        if (m.features.values[2] < 12)
            continue;
        candidates.push_back({m.peak, level});
        loudest = std::max(loudest, level);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.level > b.level; });
    std::vector<double> peaks;
    for (const Candidate& c : candidates) {
        if (c.level < loudest * 0.1f) // 20 dB below the loudest
            break;
        const bool apart = std::all_of(peaks.begin(), peaks.end(),
                                       [&](double p) { return std::abs(p - c.peak) >= 0.3; });
        if (apart)
            peaks.push_back(c.peak);
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks;
}

void refit(SnapProfile::Model& model, const NegativeBank& bank, double margin) {
    const auto& X = model.positives;
    const double count = static_cast<double>(X.size());
    std::vector<double> mean(n, 0.0);
    for (const auto& x : X)
        for (int d = 0; d < n; ++d)
            mean[d] += x[d];
    for (double& m : mean)
        m /= std::max(count, 1.0);
    std::vector<double> cov(static_cast<std::size_t>(n) * n, 0.0);
    for (const auto& x : X) {
        std::array<double, n> c{};
        for (int d = 0; d < n; ++d)
            c[d] = x[d] - mean[d];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                cov[i * n + j] += c[i] * c[j];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double v = cov[i * n + j] / std::max(count - 1, 1.0);
            if (i != j)
                v *= 1 - shrinkage;
            else
                v += isFlatness(i) ? varianceFloorFlatness : varianceFloorDb2;
            cov[i * n + j] = v;
        }
    // Cholesky, lower triangle in place.
    std::vector<double> L(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = cov[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= L[i * n + k] * L[j * n + k];
            if (i == j)
                L[i * n + i] = std::sqrt(std::max(s, 1e-9));
            else
                L[i * n + j] = s / L[j * n + j];
        }
    // Too few positives to show a spread (a snap the user said was missed): the prototype takes
    // the shape of the bank's spread. Its size does not matter, the boundary scales with it.
    if (X.size() < minimumForCovariance) {
        const std::vector<double> spread = bankSpread(bank, model.rate);
        std::fill(L.begin(), L.end(), 0.0);
        for (int i = 0; i < n; ++i)
            L[i * n + i] = spread[static_cast<std::size_t>(i)];
    }
    model.mean = std::move(mean);
    model.factor = std::move(L);

    double nearest = std::numeric_limits<double>::infinity();
    ProfileFeatures f;
    for (const auto& s : bank.at(model.rate)) {
        f.values = s;
        nearest = std::min(nearest, model.distance2(f));
    }
    // The user's own negatives; a long room recording gives many, and the profile keeps the
    // nearest (those that set the boundary), so it stays well under 1 MB.
    std::vector<std::pair<double, std::size_t>> own;
    for (std::size_t i = 0; i < model.negatives.size(); ++i) {
        f.values = model.negatives[i];
        own.emplace_back(model.distance2(f), i);
        nearest = std::min(nearest, own.back().first);
    }
    if (own.size() > maxStoredNegatives) {
        std::sort(own.begin(), own.end());
        std::vector<SnapProfile::Sample> kept;
        for (std::size_t k = 0; k < maxStoredNegatives; ++k)
            kept.push_back(model.negatives[own[k].second]);
        model.negatives = std::move(kept);
    }
    // With no negative at all, a wide boundary: the distance² a far outlier of the positives has.
    if (!std::isfinite(nearest))
        nearest = 4.0 * n;
    model.boundary = margin * nearest;
    // Nor much wider than the hand's own copies reach: a hand far from every negative would
    // otherwise accept whatever lies between, and the general model hears the rest.
    if (X.size() >= minimumForCovariance) {
        std::vector<double> own2;
        own2.reserve(X.size());
        for (const auto& x : X) {
            f.values = x;
            own2.push_back(model.distance2(f));
        }
        const auto at = own2.begin() + static_cast<std::ptrdiff_t>(own2.size() * 95 / 100);
        std::nth_element(own2.begin(), at, own2.end());
        model.boundary = std::min(model.boundary, boundaryReach * *at);
    }
}

std::optional<SnapProfile> fit(const std::vector<Audio>& recordings,
                               const std::vector<std::vector<double>>& snapPeaks,
                               const std::vector<Audio>& rooms, const NegativeBank& bank,
                               const Options& options) {
    if (recordings.empty())
        return std::nullopt;
    // Everything is taught at the first recording's rate (the others are brought to it), capped
    // where the features stop depending on the rate.
    const double baseRate = std::min(recordings.front().sampleRate, 48000.0);
    std::vector<Cut> cuts;
    for (std::size_t r = 0; r < recordings.size(); ++r) {
        Audio audio{aug::resample(recordings[r].mono, recordings[r].sampleRate, baseRate),
                    baseRate};
        std::vector<double> peaks = r < snapPeaks.size() ? snapPeaks[r] : std::vector<double>{};
        for (Cut& c : cutSnaps(audio, peaks))
            cuts.push_back(std::move(c));
    }
    if (cuts.empty())
        return std::nullopt;

    SnapProfile profile;
    for (std::size_t m = 0; m < SnapProfile::modelRates.size(); ++m) {
        const double modelRate = SnapProfile::modelRates[m];
        // The top prototype is taught at the recordings' own rate: above 16 kHz the features do
        // not depend on it, and the snaps keep what they have above 8 kHz.
        const double rate = m == 0 ? std::max(baseRate, modelRate) : modelRate;
        if (modelRate > baseRate + 1)
            continue; // a recording at 8 kHz cannot teach what a snap sounds like at 48
        std::vector<Cut> atRate = cuts;
        if (rate != baseRate)
            for (Cut& c : atRate) {
                c.samples = aug::resample(c.samples, baseRate, rate);
                c.peak = static_cast<std::size_t>(c.peak * rate / baseRate);
            }
        aug::Random random(options.seed * 1000003 + m);
        const aug::Signal talk =
            bank.speech.empty() ? aug::Signal{} : aug::resample(bank.speech, bank.speechRate, rate);
        const int copies = m == 0 ? options.copies : options.lowRateCopies;
        // Two prototypes: snaps as the quiet room has them, and degraded ones. One Gaussian over
        // both would centre between them, where neither lies.
        std::array<std::vector<Positive>, 2> positives;
        for (int copy = 0; copy < copies; ++copy) {
            // A little pitch per copy: one person's snaps are not all alike.
            std::vector<Cut> varied = atRate;
            if (copy > 0) {
                const double cents = std::uniform_real_distribution<double>(-150, 150)(random);
                const double factor = std::pow(2.0, cents / 1200);
                for (Cut& c : varied) {
                    c.samples = aug::resample(c.samples, rate * factor, rate);
                    c.peak = static_cast<std::size_t>(c.peak / factor);
                }
            }
            std::vector<double> peaks;
            std::vector<std::size_t> which;
            const aug::Signal arranged = arrange(varied, rate, random, peaks, which);
            const Degree degree = copy == 0       ? Degree::clean
                                  : copy % 2 == 1 ? Degree::coloured
                                                  : Degree::degraded;
            const aug::Signal degraded = degrade(arranged, rate, random, peaks, degree, talk);
            for (Positive& p : positivesOf(degraded, rate, peaks, which))
                positives[degree == Degree::degraded].push_back(std::move(p));
        }
        std::vector<SnapProfile::Sample> roomNegatives;
        for (const Audio& room : rooms)
            for (const Measured& t : measure(aug::resample(room.mono, room.sampleRate, rate), rate))
                roomNegatives.push_back(t.features.values);
        for (const std::vector<Positive>& group : positives) {
            SnapProfile::Model model;
            model.rate = modelRate;
            model.positives = spreadBetweenSnaps(group, cuts.size(), options.spread);
            model.negatives = roomNegatives;
            if (model.positives.size() < 2 * static_cast<std::size_t>(cuts.size()))
                continue;
            refit(model, bank, options.margin);
            profile.models.push_back(std::move(model));
        }
    }
    if (profile.models.empty())
        return std::nullopt;
    return profile;
}

} // namespace kestrola::teaching
