#pragma once

#include <limits>
#include <optional>
#include <vector>

namespace kestrola {

// Turns onset times and scored classifier windows into snap gestures. An onset counts only when
// a window containing it scores at or above the threshold; close snaps form one gesture, which
// is reported once enough quiet has followed its last snap.
class SnapSequence {
public:
    std::vector<double> peaks;     // unconfirmed onset times, ascending, seconds
    std::vector<double> confirmed; // confirmed snaps not yet reported, ascending, seconds
    double lastHighEnd = -std::numeric_limits<double>::infinity();

    SnapSequence() { peaks.reserve(16); }

    // Judges one classifier window (times in seconds, score in 0…1). Answers the snap count of a
    // gesture that this window finished, if any. Only the first gesture is judged per call.
    std::optional<int> classify(double start, double end, double score, double threshold);
};

} // namespace kestrola
