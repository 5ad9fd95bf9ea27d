#include "detection/SnapClassifier.h"

#include "detection/SnapClassifierModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrola {

namespace {

constexpr double minimumSampleRateHz = 8000;
// Transient search, in envelope blocks of SnapFeatureExtractor::blockSeconds (2 ms).
constexpr std::int64_t backgroundFirst = 20; // background = blocks 40 … 12 ms before
constexpr std::int64_t backgroundLast = 6;
constexpr float riseFactor = 4;     // 6 dB above the background opens a search
constexpr float gateEnergy = 1e-7f; // −70 dB RMS above 1 kHz: below that nothing is heard
constexpr std::int64_t searchBlocks =
    20; // a snap's main burst follows its first click by up to 40 ms
constexpr std::int64_t spacingBlocks = 20; // searches may follow each other directly
// A sudden jump over the last few blocks is a new transient even while the search for an earlier
// one is open or just closed: a snap over speech often lands within 40 ms of a louder syllable,
// whose search would otherwise swallow it or leave it unmeasured.
constexpr float jumpFactor = 8;            // 9 dB
constexpr std::int64_t jumpHistory = 3;    // blocks (6 ms) the jump is measured against
constexpr std::int64_t jumpSeparation = 4; // blocks (8 ms) after the previous transient's peak

// A non-finite sample (a glitch from a driver or a file) would poison every filter state after
// it and silence the classifier for good; it is heard as silence instead. (A comparison rather
// than std::isfinite, so that a loop of it vectorises; NaN fails it too.)
inline float finiteOrSilence(float sample) {
    return std::fabs(sample) <= std::numeric_limits<float>::max() ? sample : 0.0f;
}

// The envelope filters' state across runs, and one run of mono samples in the ring.
struct EnvelopeState {
    float dcIn, dcOut, high1, high2;  // DC blocker and the two high-pass poles
    float highSum, broadSum, highMax; // this block's sums and peak
    float pending;                    // the decimation group so far
    int pendingCount;
};
struct EnvelopeRun {
    const float* ring;
    std::int64_t mask;
    std::int64_t first, stop; // frames
    int decimation;
    float dcK, highK;
};

// The envelope needs nothing above 8 kHz: it runs on averages of `decimation` samples, which keeps
// the per-sample cost of 48 kHz input at that of 16 kHz. D is the group size when it is known at
// compile time (0: run.decimation); the filter state stays in locals, where the compiler keeps it
// in registers.
template <int D> void runEnvelope(const EnvelopeRun& run, EnvelopeState& state) {
    const int decimation = D > 0 ? D : run.decimation;
    const float weight = 1.0f / static_cast<float>(decimation);
    const float dcK = run.dcK, highK = run.highK;
    const float* ring = run.ring;
    float dcIn = state.dcIn, dcOut = state.dcOut, high1 = state.high1, high2 = state.high2;
    float highSum = state.highSum, broadSum = state.broadSum, highMax = state.highMax;
    float pending = state.pending;
    int pendingCount = state.pendingCount;
    std::int64_t frame = run.first;
    while (frame < run.stop) {
        if (pendingCount == 0 && run.stop - frame >= decimation) {
            for (int k = 0; k < decimation; ++k)
                pending += ring[(frame + k) & run.mask];
            frame += decimation;
        } else {
            const int take = static_cast<int>(
                std::min<std::int64_t>(decimation - pendingCount, run.stop - frame));
            for (int k = 0; k < take; ++k)
                pending += ring[(frame + k) & run.mask];
            frame += take;
            pendingCount += take;
            if (pendingCount < decimation)
                break; // the group goes on in the next run
        }
        const float x = pending * weight;
        pending = 0;
        pendingCount = 0;
        const float dc = dcK * (dcOut + x - dcIn);
        // Two poles: 12 dB per octave keeps voiced speech out of the transient envelope.
        const float h1 = highK * (high1 + dc - dcOut);
        const float h2 = highK * (high2 + h1 - high1);
        dcIn = x;
        dcOut = dc;
        high1 = h1;
        high2 = h2;
        highSum += h2 * h2;
        highMax = std::max(highMax, h2 * h2);
        broadSum += dc * dc;
    }
    state = {dcIn, dcOut, high1, high2, highSum, broadSum, highMax, pending, pendingCount};
}

std::size_t ringSize(double items) {
    return std::bit_ceil(static_cast<std::size_t>(std::max(items, 2.0)));
}

} // namespace

SnapClassifier::SnapClassifier(const AudioFormat& format,
                               std::shared_ptr<const SnapProfile> profile)
    : sampleRate_(format.sampleRate)
    , usable_(format.channelCount > 0 && format.sampleRate >= minimumSampleRateHz)
    , extractor_(usable_ ? format.sampleRate : minimumSampleRateHz)
    , windowFrames_(std::llround(windowSeconds * sampleRate_))
    , blockLength_(extractor_.blockLength())
    , lastPeak_(-spacingBlocks) {
    profile_ = std::move(profile);
    if (profile_) {
        profileModels_ = profile_->modelsFor(sampleRate_);
        profileMarked_ = profile_->markedFor(sampleRate_);
    }
    const double rate = usable_ ? sampleRate_ : minimumSampleRateHz;
    decimation_ = extractor_.decimation();
    const double dt = decimation_ / rate;
    auto onePoleHighPass = [dt](double cornerHz) {
        const double rc = 1.0 / (2 * std::numbers::pi * cornerHz);
        return static_cast<float>(rc / (rc + dt));
    };
    dcCoefficient_ = onePoleHighPass(10);
    highCoefficient_ = onePoleHighPass(1000);

    samples_.assign(ringSize(rate * 0.5), 0.0f);
    const double blocksNeeded =
        (SnapFeatureExtractor::preSeconds + SnapFeatureExtractor::postSeconds) /
            SnapFeatureExtractor::blockSeconds +
        64;
    high_.assign(ringSize(blocksNeeded), 0.0f);
    broad_.assign(high_.size(), 0.0f);
    highPeak_.assign(high_.size(), 0.0f);
    postBlocks_ = static_cast<std::int64_t>(
        std::ceil(SnapFeatureExtractor::postSeconds / SnapFeatureExtractor::blockSeconds));

    result_.duration = usable_ ? static_cast<double>(windowFrames_) / sampleRate_ : windowSeconds;
    result_.classifications.reserve(1);
    result_.classifications.push_back({fingerSnappingLabel, 0.0});
    // A transient every jumpSeparation blocks at most: far fewer than this between two windows.
    result_.transients.reserve(scoredCapacity);
}

void SnapClassifier::setHandlers(ResultHandler onResult, FailureHandler onFailure) {
    onResult_ = std::move(onResult);
    onFailure_ = std::move(onFailure);
}

void SnapClassifier::restart(std::int64_t framePosition) {
    started_ = true;
    origin_ = framePosition;
    frame_ = 0;
    nextWindow_ = 0;
    nextWindowEnd_ = windowFrames_;
    dcLastIn_ = dcLastOut_ = highLastOut_ = high2LastOut_ = 0;
    decimationSum_ = 0;
    decimationCount_ = 0;
    std::fill(samples_.begin(), samples_.end(), 0.0f);
    std::fill(high_.begin(), high_.end(), 0.0f);
    std::fill(highPeak_.begin(), highPeak_.end(), 0.0f);
    std::fill(broad_.begin(), broad_.end(), 0.0f);
    inBlock_ = 0;
    highSum_ = broadSum_ = highMax_ = 0;
    block_ = 0;
    searching_ = false;
    lastPeak_ = -spacingBlocks;
    pendingHead_ = pendingCount_ = 0;
    scoredNext_ = scoredCount_ = 0;
    result_.transients.clear();
}

void SnapClassifier::analyze(const AudioBuffer& buffer, std::int64_t framePosition) {
    if (!usable_) {
        if (!failureReported_ && onFailure_)
            onFailure_(QCoreApplication::translate(
                "SnapClassifier", "The microphone's format cannot be analysed for snaps."));
        failureReported_ = true;
        return;
    }
    // A break in the frame clock (positions are contiguous in capture order) starts a fresh
    // analysis there rather than measuring across a seam.
    if (!started_ || framePosition != origin_ + frame_)
        restart(framePosition);

    const int channels = std::max(1, buffer.channelCount);
    if (frame_ == 0 && buffer.frameLength > 0) {
        // Start the DC blocker settled on the first sample: an input that begins with an
        // offset is not a step from zero.
        float first = 0;
        for (int c = 0; c < channels; ++c)
            first +=
                finiteOrSilence(buffer.samples[static_cast<std::size_t>(c * buffer.frameLength)]);
        dcLastIn_ = first / static_cast<float>(channels);
    }
    const float channelWeight = 1.0f / static_cast<float>(channels);
    const std::int64_t frames = buffer.frameLength;
    const std::int64_t sampleMask = static_cast<std::int64_t>(samples_.size()) - 1;

    const float* in = buffer.samples.data();
    float* ring = samples_.data();
    const std::int64_t ringSize = sampleMask + 1;
    std::int64_t i = 0;
    while (i < frames) {
        const std::int64_t run =
            std::min({frames - i, std::int64_t{blockLength_ - inBlock_}, nextWindowEnd_ - frame_});
        // The mono samples go into the ring first, a contiguous stretch at a time, in a loop
        // simple enough to vectorise.
        for (std::int64_t done = 0; done < run;) {
            const std::int64_t at = (frame_ + done) & sampleMask;
            const std::int64_t n = std::min(run - done, ringSize - at);
            const float* from = in + i + done;
            float* to = ring + at;
            if (channels == 1) {
                for (std::int64_t k = 0; k < n; ++k)
                    to[k] = finiteOrSilence(from[k]);
            } else {
                for (std::int64_t k = 0; k < n; ++k) {
                    float mono = finiteOrSilence(from[k]);
                    for (int c = 1; c < channels; ++c)
                        mono += finiteOrSilence(from[c * frames + k]);
                    to[k] = mono * channelWeight;
                }
            }
            done += n;
        }
        EnvelopeState state{dcLastIn_, dcLastOut_, highLastOut_,   high2LastOut_,   highSum_,
                            broadSum_, highMax_,   decimationSum_, decimationCount_};
        const EnvelopeRun envelope{ring,        sampleMask,     frame_,          frame_ + run,
                                   decimation_, dcCoefficient_, highCoefficient_};
        // The usual rates' group sizes are unrolled: 48 kHz (3), 32 and 44.1 kHz (2), 16 kHz.
        switch (decimation_) {
        case 1:
            runEnvelope<1>(envelope, state);
            break;
        case 2:
            runEnvelope<2>(envelope, state);
            break;
        case 3:
            runEnvelope<3>(envelope, state);
            break;
        default:
            runEnvelope<0>(envelope, state);
        }
        dcLastIn_ = state.dcIn;
        dcLastOut_ = state.dcOut;
        highLastOut_ = state.high1;
        high2LastOut_ = state.high2;
        highSum_ = state.highSum;
        broadSum_ = state.broadSum;
        highMax_ = state.highMax;
        decimationSum_ = state.pending;
        decimationCount_ = state.pendingCount;
        frame_ += run;
        i += run;
        inBlock_ += static_cast<int>(run);
        if (inBlock_ == blockLength_)
            finishBlock();
        if (frame_ == nextWindowEnd_)
            emitWindow();
    }
}

void SnapClassifier::finishBlock() {
    const std::int64_t mask = static_cast<std::int64_t>(high_.size()) - 1;
    const std::int64_t b = block_;
    const auto envelopeSamples = static_cast<float>(blockLength_ / decimation_);
    high_[b & mask] = highSum_ / envelopeSamples;
    broad_[b & mask] = broadSum_ / envelopeSamples;
    highPeak_[b & mask] = highMax_;
    highSum_ = broadSum_ = highMax_ = 0;
    inBlock_ = 0;
    ++block_;

    const float now = high_[b & mask];
    float recent = 0;
    for (std::int64_t k = b - jumpHistory; k < b; ++k)
        recent = std::max(recent, high_[k & mask]);
    const bool jump = now > gateEnergy && now > jumpFactor * recent;
    if (searching_) {
        if (jump && b - candidatePeak_ >= jumpSeparation) {
            queueTransient(candidatePeak_);
            searchOpened_ = b;
            candidatePeak_ = b;
        } else if (now > high_[candidatePeak_ & mask]) {
            candidatePeak_ = b;
        }
        if (b >= searchOpened_ + searchBlocks) {
            searching_ = false;
            queueTransient(candidatePeak_);
        }
    } else if (jump && b - lastPeak_ >= jumpSeparation) {
        searching_ = true;
        searchOpened_ = b;
        candidatePeak_ = b;
    } else if (b - lastPeak_ >= spacingBlocks && now > gateEnergy) {
        float background = 0;
        for (std::int64_t k = b - backgroundFirst; k <= b - backgroundLast; ++k)
            background += high_[k & mask];
        background /= static_cast<float>(backgroundFirst - backgroundLast + 1);
        if (now > riseFactor * background) {
            searching_ = true;
            searchOpened_ = b;
            candidatePeak_ = b;
        }
    }

    while (pendingCount_ > 0 && b >= pending_[pendingHead_] + postBlocks_) {
        const std::int64_t peak = pending_[pendingHead_];
        pendingHead_ = (pendingHead_ + 1) % pendingCapacity;
        --pendingCount_;
        const SnapFeatureExtractor::Envelope envelope{high_.data(), broad_.data(), highPeak_.data(),
                                                      mask};
        const SnapFeatureExtractor::Samples samples{samples_.data(),
                                                    static_cast<std::int64_t>(samples_.size()) - 1};
        // Always with the profile's features: the listener hands them on, so that a sound the
        // user marks can be learned from.
        ProfileFeatures profileFeatures;
        const SnapFeatures features = extractor_.compute(envelope, samples, peak, &profileFeatures);
        const std::int64_t peakFrame = peak * blockLength_ + blockLength_ / 2;
        const double peakSeconds = static_cast<double>(origin_ + peakFrame) / sampleRate_;
        float score = 0;
        if (scorer_) {
            score = scorer_(peakSeconds, features);
        } else if (!profile_) {
            score = snapModelScore(features);
        } else {
            // The sounds the user said are not snaps score nothing, at any threshold. Otherwise
            // the profile adds the user's own hand to what the general model hears: ten taught
            // snaps cannot show every way that hand sounds, and the model already hears most
            // hands well.
            if (!SnapProfile::vetoes(profileMarked_, profileFeatures))
                score = std::max(SnapProfile::confidence(profileModels_, profileFeatures),
                                 snapModelScore(features));
        }
        scored_[scoredNext_] = {peakFrame, score};
        scoredNext_ = (scoredNext_ + 1) % scoredCapacity;
        scoredCount_ = std::min(scoredCount_ + 1, scoredCapacity);
        if (result_.transients.size() < result_.transients.capacity())
            result_.transients.push_back({peakSeconds, score, true, profileFeatures});
        if (eventObserver_)
            eventObserver_(peakSeconds, features, score);
        if (profileObserver_)
            profileObserver_(peakSeconds, profileFeatures, score);
    }
}

void SnapClassifier::queueTransient(std::int64_t peakBlock) {
    lastPeak_ = peakBlock;
    if (pendingCount_ < pendingCapacity) {
        pending_[(pendingHead_ + pendingCount_) % pendingCapacity] = peakBlock;
        ++pendingCount_;
    }
}

void SnapClassifier::emitWindow() {
    const std::int64_t start = nextWindowEnd_ - windowFrames_;
    float best = 0;
    for (int i = 0; i < scoredCount_; ++i) {
        const Scored& s = scored_[i];
        if (s.peakFrame >= start && s.peakFrame < nextWindowEnd_)
            best = std::max(best, s.score);
    }
    ++nextWindow_;
    nextWindowEnd_ =
        std::llround(static_cast<double>(nextWindow_) * hopSeconds * sampleRate_) + windowFrames_;

    if (onResult_) {
        result_.start = static_cast<double>(origin_ + start) / sampleRate_;
        result_.classifications[0].confidence = best;
        onResult_(result_);
    }
    result_.transients.clear();
}

} // namespace kestrola
