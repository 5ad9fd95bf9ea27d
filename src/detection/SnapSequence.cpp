#include "detection/SnapSequence.h"

#include <algorithm>

namespace kestrola {

std::optional<int> SnapSequence::classify(double start, double end, double score,
                                          double threshold) {
    constexpr double snapGapSeconds = 0.45;
    constexpr double finishingQuietSeconds = 0.575;

    // Onsets before the window can no longer be confirmed by this or any later window.
    std::erase_if(peaks, [start](double t) { return t < start; });

    // Written so that a NaN score never passes.
    if (score >= threshold) {
        const auto firstLater =
            std::find_if(peaks.begin(), peaks.end(), [end](double t) { return t > end; });
        if (firstLater != peaks.begin()) {
            confirmed.insert(confirmed.end(), peaks.begin(), firstLater);
            peaks.erase(peaks.begin(), firstLater);
        } else if (start >= lastHighEnd) {
            // A snap the onset detector missed; overlapping high windows give it only once.
            confirmed.push_back((start + end) * 0.5);
        }
        lastHighEnd = end;
    }

    if (confirmed.empty()) {
        return std::nullopt;
    }
    std::size_t k = 1;
    while (k < confirmed.size() && confirmed[k] - confirmed[k - 1] <= snapGapSeconds) {
        ++k;
    }
    if (end - confirmed[k - 1] >= finishingQuietSeconds) {
        confirmed.erase(confirmed.begin(), confirmed.begin() + static_cast<std::ptrdiff_t>(k));
        return static_cast<int>(k);
    }
    return std::nullopt;
}

} // namespace kestrola
