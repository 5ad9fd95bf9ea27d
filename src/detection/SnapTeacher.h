#pragma once

#include "detection/NegativeBank.h"
#include "detection/SnapProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrola {

// Fits a SnapProfile on the device from a few recordings of the user's own snaps.
//
// The snaps are found in each recording (the loud, isolated transients), rearranged into 1–3-snap
// gestures (0.15–0.45 s apart, as a user snaps them, so the later snaps of a gesture are in the
// fit) and degraded about thirty ways: level, a small room, low-pass at 4 or 8 kHz, pink or brown
// noise at 10–30 dB SNR, 16 and 8 kHz round trips, a little pitch and colour. Every copy is
// measured by a SnapClassifier itself (its transient search and features), at each rate the
// profile models, so teaching and listening see the same features. Deterministic: the same
// recordings give the same profile.
namespace teaching {

struct Audio {
    std::vector<float> mono;
    double sampleRate = 0;
};

struct Measured {
    double peak = 0; // seconds
    ProfileFeatures features;
    float score = 0; // the trained model's
};

// Every transient a SnapClassifier measures in the audio.
std::vector<Measured> measure(const std::vector<float>& mono, double sampleRate);

// The peaks (seconds) of the snaps in a recording of someone snapping about once a second in a
// quiet room: transients within 20 dB of the loudest that stand well above what came before,
// at most one per 0.3 s.
std::vector<double> findSnaps(const Audio& audio);

struct Options {
    int copies = 30;        // degraded copies at the highest modelled rate
    int lowRateCopies = 20; // at each lower modelled rate
    std::uint64_t seed = 1;
    double margin = 0.9; // the boundary sits at this fraction of the nearest negative's distance²
    double spread = 2.0; // how much more the hand's snaps vary than the taught ones show
};

// Fits a profile on the snaps at `snapPeaks[i]` of `recordings[i]`, against the bank and the
// transients of the room recordings. Empty when no snap was given.
std::optional<SnapProfile> fit(const std::vector<Audio>& recordings,
                               const std::vector<std::vector<double>>& snapPeaks,
                               const std::vector<Audio>& rooms, const NegativeBank& bank,
                               const Options& options = {});

// Fits a prototype again from what it keeps (its positives and the user's negatives) and the
// bank: what "not a snap" and "it missed my snap" will call after adding features.
void refit(SnapProfile::Model& model, const NegativeBank& bank, double margin = 0.9);

} // namespace teaching
} // namespace kestrola
