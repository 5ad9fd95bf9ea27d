#include "detection/SnapSequence.h"

#include <algorithm>

namespace kestrola {

std::optional<int> SnapSequence::classify(double start, double end, double score,
                                          double threshold) {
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
    return finishGesture(end);
}

void SnapSequence::countTransient(double peak, double score, double threshold) {
    // No one snaps twice within this time; a second transient so soon is the same snap's
    // second click or its echo, which the model was never taught to tell from the snap.
    constexpr double sameSnapSeconds = 0.13;
    // One gesture's reach: the longest gap between two of its snaps.
    constexpr double reachSeconds = 0.45;
    // Written so that a NaN score never passes.
    if (!(score >= threshold * weakFactor)) {
        return;
    }
    const bool strong = score >= threshold;
    if (peak - lastCounted < sameSnapSeconds) {
        // Part of the snap just counted; a strong second click still reaches as far as one.
        if (strong) {
            lastStrong = peak;
        }
        return;
    }
    if (!strong) {
        if (peak - lastStrong <= reachSeconds) {
            confirmed.push_back(peak);
            lastCounted = peak;
        } else {
            // It may yet be joined by a strong snap within reach after it.
            std::erase_if(weak, [peak](double t) { return peak - t > reachSeconds; });
            weak.push_back(peak);
        }
        return;
    }
    // A strong snap: the weaker transients within reach before it are snaps of its gesture,
    // unless so close to it (or to each other) that they are part of one snap.
    for (const double t : weak) {
        if (peak - t <= reachSeconds && peak - t >= sameSnapSeconds &&
            t - lastCounted >= sameSnapSeconds) {
            confirmed.push_back(t);
            lastCounted = t;
        }
    }
    weak.clear();
    confirmed.push_back(peak);
    lastCounted = lastStrong = peak;
}

std::optional<int> SnapSequence::finishGesture(double end) {
    constexpr double snapGapSeconds = 0.45;
    constexpr double finishingQuietSeconds = 0.575;

    if (confirmed.empty()) {
        return std::nullopt;
    }
    std::size_t k = 1;
    while (k < confirmed.size() && confirmed[k] - confirmed[k - 1] <= snapGapSeconds) {
        ++k;
    }
    if (end - confirmed[k - 1] >= finishingQuietSeconds) {
        gestureFirst = confirmed.front();
        gestureLast = confirmed[k - 1];
        confirmed.erase(confirmed.begin(), confirmed.begin() + static_cast<std::ptrdiff_t>(k));
        return static_cast<int>(k);
    }
    return std::nullopt;
}

} // namespace kestrola
