#pragma once

#include <cstdint>

namespace kestrola {

class SnapSequence;

// Amplitude onset detector over 10 ms window peaks. Level arithmetic is deliberately 32-bit so
// that results match on every platform; times are 64-bit seconds on the listener's frame clock.
struct OnsetDetector {
    static constexpr float initialFloor = 0.0005f;
    static constexpr double initialLast = -1.0; // seconds

    float floor = initialFloor; // background level of the window peak (1.0 = full scale)
    double last = initialLast;  // time of the last accepted onset, seconds

    // Feeds one finished window; true when it is an onset (the caller records `time`).
    bool detect(float peak, double time);

    void reset() { *this = OnsetDetector{}; }
};

// The part of the onset scan that carries over from one buffer to the next: a window may start
// in one buffer and end in the next.
struct WindowAccumulator {
    float peak = 0;            // largest absolute sample in the current window
    std::int64_t samples = 0;  // samples in the current window so far
    std::int64_t position = 0; // frame number of sample 0 of the buffer being scanned
};

// Scans channel 0 of one buffer, appending each onset time to `sequence.peaks`. Allocates only
// when it appends. Does not advance `window.position`: the listener does that after the buffer
// has also gone to the classifier.
void scanOnsets(const float* samples, std::int64_t frameCount, double sampleRate,
                WindowAccumulator& window, OnsetDetector& detector, SnapSequence& sequence);

} // namespace kestrola
