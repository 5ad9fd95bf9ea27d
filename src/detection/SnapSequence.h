#pragma once

#include <limits>
#include <optional>
#include <vector>

namespace kestrola {

// Turns the classifier's evidence into snap gestures, in one of two ways. With a classifier that
// only scores windows, an onset counts only when a window containing it scores at or above the
// threshold (classify). With one that locates transients, every transient scored at or above
// the threshold is a snap at its own time (countTransient, then finishGesture per window); and a
// weaker transient, scored at least weakFactor times the threshold, is a snap too when it lies
// within one gesture's reach (0.45 s) of such a strong snap, before or after it. A gesture thus
// always holds a snap at the full threshold, and one snap of a pair that the model scores lower
// than the other still counts. Either way close snaps form one gesture, which is reported once
// enough quiet has followed its last snap.
class SnapSequence {
public:
    // The lower bar of a weaker snap next to a strong one, as a share of the threshold. Chosen
    // on the validation corpus: from half the threshold down to a tenth every hand gains and
    // false gestures do not rise; below a tenth the gains are within noise.
    static constexpr double weakFactor = 0.1;

    std::vector<double> peaks;     // unconfirmed onset times, ascending, seconds
    std::vector<double> confirmed; // confirmed snaps not yet reported, ascending, seconds
    double lastHighEnd = -std::numeric_limits<double>::infinity();
    // Transient path: weaker transients no strong snap has reached yet (ascending, seconds),
    // the last strong snap and the last counted snap.
    std::vector<double> weak;
    double lastStrong = -std::numeric_limits<double>::infinity();
    double lastCounted = -std::numeric_limits<double>::infinity();
    // The first and last snap of the gesture finishGesture last reported (seconds).
    double gestureFirst = 0;
    double gestureLast = 0;

    SnapSequence() {
        peaks.reserve(16);
        weak.reserve(16);
    }

    // Judges one classifier window (times in seconds, score in 0…1). Answers the snap count of a
    // gesture that this window finished, if any. Only the first gesture is judged per call.
    std::optional<int> classify(double start, double end, double score, double threshold);

    // Counts one transient located and scored by the classifier (peak time in seconds, score in
    // 0…1): at or above the threshold it is a snap at its peak, and so is a weaker one within
    // reach of such a snap (a weaker one before it waits in `weak` until a strong one comes or
    // it is out of reach); unless it follows the previous counted snap within 0.13 s, so that it
    // is part of it. Transients come in peak order.
    void countTransient(double peak, double score, double threshold);

    // The gesture check alone, for a window ending at `end` (seconds): answers the snap count of
    // the first gesture if enough quiet has followed it. classify ends with the same check.
    std::optional<int> finishGesture(double end);
};

} // namespace kestrola
