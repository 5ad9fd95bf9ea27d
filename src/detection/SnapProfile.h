#pragma once

#include "detection/SnapFeatures.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestrola {

// One user's snap, learned from their own recordings: a one-class Gaussian prototype of their
// snaps' ProfileFeatures (mean and shrunk covariance), scored by the squared Mahalanobis
// distance. One class, because a model that learns "not a drum, not speech" from the negatives
// lets other sounds through that it never saw; a prototype of the one hand narrows what counts.
//
// The boundary is where the nearest negative lies (the shipped bank, the user's room, the sounds
// the user marked), just inside it: nothing the fit knows of that is not a snap gets through.
// For a hand far from every negative it stops a little beyond where the hand's own augmented
// copies reach, so that what lies between those and the negatives does not count.
//
// What it models depends on the band limit: the features above half the sample rate read as
// empty, which moves every band ratio. So the profile holds prototypes per modelled rate
// (modelRates) and scores each transient with those for the classifier's rate: one for snaps as
// a quiet room has them and one for degraded ones (noise, talk, a room, a band limit), each with
// its own boundary; a transient gets the higher of their confidences.
//
// Confidence: 0…1, boundaryConfidence exactly at the fitted boundary, 1 at the prototype's centre:
//   confidence = boundaryConfidence ^ ((distance² / boundary) ^ boundarySteepness)
// so the listener's threshold comparisons keep their meaning. At the default threshold (0.35) the
// fitted boundary applies; a threshold t accepts distance² up to
// boundary · (ln t / ln 0.35) ^ (1 / boundarySteepness): 0.5 narrows it to 0.87 of the boundary,
// 0.2 widens it to 1.15 times, 0.1 to 1.30 times. Steep, because the counting rules take a
// transient at a tenth of the threshold as a snap next to a strong one: that bar must stay near
// the boundary (1.47 times it), or talk and noise around the user's snaps count too.
//
// The classifier scores a transient with the higher of the profile's confidence and the general
// model's: the profile adds the user's hand to what the model hears, since ten taught snaps
// cannot show every way that hand sounds in every room.
//
// Learning from mistakes. A gesture the user marks "not a snap" adds its transients to every
// prototype's negatives at the rate they were heard at, and the boundaries are fitted again. A
// snap the user says was missed gets a prototype of its own (`missed`), centred on its features
// with the shape of the negative bank's spread (one transient shows no spread of its own, and
// audio to augment is not kept), its boundary at the nearest negative like every other. A user
// who never taught Kestrola gets a profile of mistakes only (`general`, and no taught
// prototypes). Refitted boundaries hold at the default threshold only (a lower one widens them
// past the marked sounds again), so each marked sound (`marked`) also vetoes every score within
// a radius of it, the profile's and the general model's alike, the nearest-negative boundary
// turned around: the radius is short of the nearest snap the profile knows, so that sound stops
// firing and the rest of what the profile and the model hear is as before.
class SnapProfile {
public:
    // Version 2 added `general`, `marked` and the `missed` prototypes; version 1 files are read
    // as taught profiles without them.
    static constexpr int formatVersion = 2;
    static constexpr double boundaryConfidence = 0.35;
    static constexpr double boundarySteepness = 3.0;
    // Each prototype is fitted on audio at this rate; a classifier uses the highest one at or
    // below its own rate (the lowest below 11.025 kHz). Above 16 kHz the features do not depend
    // on the rate; below it the upper bands go.
    static constexpr std::array<double, 3> modelRates = {16000, 11025, 8000};
    static constexpr int dimensions = ProfileFeatures::count;

    using Sample = std::array<float, dimensions>;

    // One prototype. `factor` is the lower Cholesky factor of the covariance, row-major.
    struct Model {
        double rate = 0;
        std::vector<double> mean;
        std::vector<double> factor;
        double boundary = 1; // squared distance of the nearest negative, less a margin
        // What refitting needs: the augmented positives' and the user's own negatives' features
        // at this rate. Nothing recorded is kept.
        std::vector<Sample> positives;
        std::vector<Sample> negatives;
        // Placed at one snap the user said was missed, with the bank's spread.
        bool missed = false;

        // Squared Mahalanobis distance; infinite for features that are not numbers.
        double distance2(const ProfileFeatures& features) const;
        float confidence(const ProfileFeatures& features) const;
    };

    // The sounds the user marked, at one modelled rate: each vetoes what lies within `radius2` of
    // it, in squared distance scaled per feature by `scale`.
    struct Marked {
        double rate = 0;
        double radius2 = 0;
        std::vector<double> scale; // per feature: the negative bank's spread there
        std::vector<Sample> samples;

        double distance2(const Sample& sample, const ProfileFeatures& features) const;
    };

    std::vector<Model> models; // in modelRates order, those the teaching audio allowed
    // Not taught: made of marked mistakes alone.
    bool general = false;
    std::vector<Marked> marked;

    // The modelled rate a classifier at `sampleRate` hears with: the highest at or below it, the
    // lowest below every one.
    static double modelRateFor(double sampleRate);
    // The marked sounds for a classifier at `sampleRate`; null when there are none.
    const Marked* markedFor(double sampleRate) const;
    // Whether the features lie within the reach of a marked sound.
    static bool vetoes(const Marked* marked, const ProfileFeatures& features);

    // The prototypes for a classifier at `sampleRate`: those of the highest modelled rate at or
    // below it (the lowest below every one); empty when there is none.
    std::vector<const Model*> modelsFor(double sampleRate) const;
    // The higher confidence of those prototypes.
    static float confidence(const std::vector<const Model*>& models,
                            const ProfileFeatures& features);

    static float confidenceFromDistance(double distance2, double boundary);

    // Stored form: JSON with the format version and the feature set. Features are kept as
    // 16-bit values (hundredths of a dB) to keep a profile well under 1 MB.
    QByteArray toJson() const;
    // Empty with `why` set for a damaged profile, another version or another feature set.
    static std::optional<SnapProfile> fromJson(const QByteArray& bytes, QString* why);
};

} // namespace kestrola
