#include "detection/OnsetDetector.h"

#include "detection/SnapSequence.h"

#include <algorithm>
#include <cmath>

namespace kestrola {

bool OnsetDetector::detect(float peak, double time) {
    constexpr float levelMultiplier = 3.5f;
    constexpr float minimumLevel = 0.003f;
    constexpr float riseFactor = 0.2f;
    constexpr float fallFactor = 0.06f;
    constexpr double refractorySeconds = 0.13;

    const float f = floor;
    const float scaled = levelMultiplier * f;
    const float level = scaled >= minimumLevel ? scaled : minimumLevel;
    const float factor = peak > f ? riseFactor : fallFactor;
    // The floor follows every window, onsets included; this window was judged by the old floor.
    floor = f + (peak - f) * factor;

    if (peak > level && time - last >= refractorySeconds) {
        last = time;
        return true;
    }
    return false;
}

void scanOnsets(const float* samples, std::int64_t frameCount, double sampleRate,
                WindowAccumulator& window, OnsetDetector& detector, SnapSequence& sequence) {
    constexpr float fullScale = 1.0f;
    // 10 ms windows; below 100 Hz the length is 0 and no window ever completes.
    const auto windowLength = static_cast<std::int64_t>(sampleRate / 100.0);
    float peak = window.peak;
    std::int64_t count = window.samples;
    std::int64_t i = 0;
    while (i < frameCount) {
        // Run to the end of the current window (or of the buffer) in one tight loop. A window
        // that can never complete (length 0, or already longer after a change of rate) takes
        // the rest of the buffer.
        const bool completes = windowLength > count;
        const std::int64_t end =
            completes ? std::min(frameCount, i + (windowLength - count)) : frameCount;
        const std::int64_t first = i;
        for (; i < end; ++i) {
            // A non-finite sample (a glitch from a driver or a file) is heard as silence, and no
            // sample counts for more than full scale: an infinity would turn the floor into NaN
            // for good, and a huge value would hold it far above every later snap for minutes.
            const float magnitude = std::fabs(samples[i]);
            const float heard = magnitude <= fullScale     ? magnitude
                                : std::isfinite(magnitude) ? fullScale
                                                           : 0.0f; // NaN fails every comparison
            peak = heard > peak ? heard : peak;
        }
        count += end - first;
        if (completes && count == windowLength) {
            // The time of the sample that completes the window, not of its first sample.
            const double t = static_cast<double>(window.position + i - 1) / sampleRate;
            if (detector.detect(peak, t)) {
                sequence.peaks.push_back(t);
            }
            count = 0;
            peak = 0;
        }
    }
    window.peak = peak;
    window.samples = count;
}

} // namespace kestrola
