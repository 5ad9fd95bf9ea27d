#pragma once

#include "detection/SnapProfile.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kestrola {

// Measured ProfileFeatures of transients that are not snaps (the classifier's training
// negatives: drums, claps, knocks, household sounds, speech, music), at each rate a profile
// models. It ships with Kestrola (data/snap-negatives.bin, made by
// tools/classifier/make_negative_bank.py) and sets where a personal profile's boundary goes.
struct NegativeBank {
    static constexpr int formatVersion = 2; // 1: the sets alone, still read
    struct Set {
        double rate = 0;
        std::vector<SnapProfile::Sample> samples;
    };
    std::vector<Set> sets;
    // A few seconds of talk (mono, at speechRate), laid under taught snaps so that a profile
    // knows them with speech after them. Empty in a version 1 bank.
    std::vector<float> speech;
    double speechRate = 0;

    // The negatives measured at `rate` exactly; empty when the bank has none there.
    const std::vector<SnapProfile::Sample>& at(double rate) const;

    // Compact stored form: per rate and dimension an offset and a step, then 16-bit values; the
    // talk as 16-bit samples.
    QByteArray serialise() const;
    static std::optional<NegativeBank> parse(const QByteArray& bytes, QString* why);
    static std::optional<NegativeBank> load(const QString& path, QString* why);

    // Where the bank is: $KESTROLA_NEGATIVE_BANK, else beside the installed program
    // (…/share/kestrola/), else the source tree's data/ for a program run from its build tree.
    // Empty when none exists.
    static QString defaultPath();
    // The bank at defaultPath(); nothing, with `why` as one line for people, when it is not
    // installed or cannot be read.
    static std::optional<NegativeBank> loadInstalled(QString* why);
};

} // namespace kestrola
