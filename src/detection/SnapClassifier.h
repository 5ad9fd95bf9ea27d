#pragma once

#include "detection/SnapFeatures.h"
#include "detection/SnapProfile.h"
#include "detection/SoundClassifier.h"
#include "platform/AudioBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrola {

// Our own finger-snap classifier. It watches the signal for sharp transients (a cheap per-sample
// envelope), measures each one once 0.12 s of audio after it has arrived (attack, decay, isolation
// and spectral shape, SnapFeatures) and scores it with a small trained model (SnapClassifierModel).
// Each 0.5 s window, one every 0.125 s, reports the best score of the transients that peak inside
// it (0 when there is none) as its "finger_snapping" confidence, and hands over every transient
// measured since the previous window with its own time and score (locatesTransients), so that
// the listener counts each snap once at its own time.
//
// All channels are mixed to mono, the DC offset is removed, and every feature is a level ratio
// with band edges in Hz, so the result does not depend on gain, offset, channel count or sample
// rate. All buffers are sized at construction; analysing audio allocates nothing.
//
// With a personal profile (SnapProfile) each transient is scored by the user's own prototypes
// instead of the trained model (or beside it, for a profile made only from marked mistakes);
// without one it scores exactly as the trained model does. Every transient's profile features
// are measured either way and handed over with it.
//
// Failure: a format it cannot analyse (no channels, or a sample rate below 8 kHz) reports one
// failure on the first buffer and delivers no results.
class SnapClassifier : public SoundClassifier {
public:
    explicit SnapClassifier(const AudioFormat& format,
                            std::shared_ptr<const SnapProfile> profile = nullptr);

    void setHandlers(ResultHandler onResult, FailureHandler onFailure) override;
    void analyze(const AudioBuffer& buffer, std::int64_t framePosition) override;
    bool locatesTransients() const override { return true; }

    // For the training and evaluation tools: every measured transient, with the time of its peak
    // in seconds on the frame clock, its features and its score.
    using EventObserver = std::function<void(double peakSeconds, const SnapFeatures&, float score)>;
    void setEventObserver(EventObserver observer) { eventObserver_ = std::move(observer); }

    // For the evaluation tools: scores every transient in place of the trained model (the
    // perfect classifier scores exactly the true snaps). Set before the first buffer.
    using Scorer = std::function<float(double peakSeconds, const SnapFeatures&)>;
    void setScorer(Scorer scorer) { scorer_ = std::move(scorer); }

    // For teaching and the tools: every measured transient with the profile's features (which
    // begin with the model's). Set before the first buffer.
    using ProfileObserver =
        std::function<void(double peakSeconds, const ProfileFeatures&, float score)>;
    void setProfileObserver(ProfileObserver observer) { profileObserver_ = std::move(observer); }

private:
    void restart(std::int64_t framePosition);
    void finishBlock();
    void queueTransient(std::int64_t peakBlock);
    void emitWindow();

    double sampleRate_;
    bool usable_;
    bool failureReported_ = false;
    ResultHandler onResult_;
    FailureHandler onFailure_;
    EventObserver eventObserver_;
    Scorer scorer_;
    ProfileObserver profileObserver_;
    std::shared_ptr<const SnapProfile> profile_;
    std::vector<const SnapProfile::Model*> profileModels_; // the profile's prototypes, this rate
    const SnapProfile::Marked* profileMarked_ = nullptr;   // its marked sounds at this rate
    SnapFeatureExtractor extractor_;

    // Frame clock: frames are counted from `origin_`, the position of the first buffer.
    bool started_ = false;
    std::int64_t origin_ = 0;
    std::int64_t frame_ = 0; // frames analysed since origin_
    std::int64_t windowFrames_;
    std::int64_t nextWindow_ = 0;
    std::int64_t nextWindowEnd_ = 0;

    // Filters (mono): DC blocker, then a two-pole high-pass for the transient envelope.
    float dcCoefficient_;
    float highCoefficient_;
    float dcLastIn_ = 0, dcLastOut_ = 0, highLastOut_ = 0, high2LastOut_ = 0;
    int decimation_ = 1;
    float decimationSum_ = 0;
    int decimationCount_ = 0;

    std::vector<float> samples_; // ring of mono samples
    std::vector<float> high_;    // ring of block energies
    std::vector<float> broad_;
    std::vector<float> highPeak_; // ring of the largest squared sample per block, above 1 kHz
    int blockLength_;
    int inBlock_ = 0;
    float highSum_ = 0, broadSum_ = 0, highMax_ = 0;
    std::int64_t block_ = 0; // index of the block being filled

    // Transient search.
    bool searching_ = false;
    std::int64_t searchOpened_ = 0;
    std::int64_t candidatePeak_ = 0;
    std::int64_t lastPeak_;
    // A transient every jumpSeparation blocks at most, each measured postSeconds later.
    static constexpr int pendingCapacity = 32;
    std::array<std::int64_t, pendingCapacity> pending_{}; // peak blocks awaiting their features
    int pendingHead_ = 0, pendingCount_ = 0;
    std::int64_t postBlocks_;

    struct Scored {
        std::int64_t peakFrame = 0;
        float score = 0;
    };
    static constexpr int scoredCapacity = 128; // more than a window can hold
    std::array<Scored, scoredCapacity> scored_{};
    int scoredNext_ = 0, scoredCount_ = 0;

    Result result_; // reused so that delivering a result allocates nothing; its transients are
                    // those measured since the previous window
};

} // namespace kestrola
