#pragma once

#include "detection/SnapFeatures.h"
#include "platform/AudioBuffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrola {

// A sound classifier fed the listener's buffers with their frame positions. For every analysis
// window (0.5 s, one every 0.125 s of audio) it delivers a result whose time range is in seconds
// on the frame clock of the positions it was given, with (label, confidence) pairs; the label
// that matters here is fingerSnappingLabel.
class SoundClassifier {
public:
    struct Classification {
        std::string identifier;
        double confidence = 0; // 0…1
    };
    // One transient as a classifier that locates them measured it: the time of its peak in
    // seconds on the same frame clock as the windows, and its finger-snap score (0…1); with
    // `hasFeatures`, also what a snap profile reads of it, so that a sound can be learned from.
    struct Transient {
        double peak = 0;
        double score = 0;
        bool hasFeatures = false;
        ProfileFeatures features;
    };
    struct Result {
        double start = 0;    // seconds
        double duration = 0; // seconds
        std::vector<Classification> classifications;
        // Only from a classifier that locatesTransients(): every transient it measured since its
        // previous result, in peak order, each delivered exactly once.
        std::vector<Transient> transients;
    };
    using ResultHandler = std::function<void(const Result&)>;
    using FailureHandler = std::function<void(const QString& message)>;

    static constexpr const char* fingerSnappingLabel = "finger_snapping";
    static constexpr double windowSeconds = 0.5;
    static constexpr double hopSeconds = 0.125; // overlap factor 0.75

    virtual ~SoundClassifier() = default;

    // Both handlers are set before the first buffer and not changed afterwards. They may be called
    // from inside analyze() (on the caller's thread) or from a thread of the classifier's own.
    virtual void setHandlers(ResultHandler onResult, FailureHandler onFailure) = 0;

    // Analyse one buffer whose first frame is `framePosition`. Buffers arrive in capture order,
    // each with float data, in the format the classifier was created for.
    virtual void analyze(const AudioBuffer& buffer, std::int64_t framePosition) = 0;

    // True for a classifier that finds every transient itself and hands each one over, scored,
    // with the first result after it was measured. The listener then counts snaps by those
    // transients and needs no onset scan of its own. A classifier that only scores windows keeps
    // the default: the listener finds onsets in the signal and lets the windows confirm them.
    virtual bool locatesTransients() const { return false; }
};

} // namespace kestrola
