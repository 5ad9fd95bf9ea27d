#include "detection/SnapLearning.h"

#include "detection/SnapTeacher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrola::teaching {

namespace {

constexpr int n = SnapProfile::dimensions;
// A marked sound's reach stops at this share of the way (squared) to the nearest known snap.
constexpr double markedShare = 0.5;

bool isFlatness(int d) {
    return d == 15 || d == 16;
}

SnapProfile::Marked& markedAt(SnapProfile& profile, double rate, const NegativeBank& bank) {
    for (SnapProfile::Marked& m : profile.marked)
        if (m.rate == rate)
            return m;
    SnapProfile::Marked m;
    m.rate = rate;
    m.radius2 = defaultMarkedRadius2;
    m.scale = bankSpread(bank, rate);
    profile.marked.push_back(std::move(m));
    return profile.marked.back();
}

// Every marked sound's reach, kept short of the snaps the profile knows at its rate.
void fitMarked(SnapProfile& profile) {
    for (SnapProfile::Marked& m : profile.marked) {
        double nearest = std::numeric_limits<double>::infinity();
        ProfileFeatures f;
        for (const SnapProfile::Model& model : profile.models) {
            if (model.rate != m.rate)
                continue;
            for (const SnapProfile::Sample& p : model.positives) {
                f.values = p;
                for (const SnapProfile::Sample& s : m.samples)
                    nearest = std::min(nearest, m.distance2(s, f));
            }
        }
        m.radius2 = std::min(defaultMarkedRadius2, markedShare * nearest);
    }
}

// What a mark changes: the user's profile, or without one a profile of mistakes only, which keeps
// the general model.
SnapProfile startingFrom(const SnapProfile* profile) {
    if (profile)
        return *profile;
    SnapProfile out;
    out.general = true;
    return out;
}

} // namespace

std::vector<double> bankSpread(const NegativeBank& bank, double rate) {
    const std::vector<SnapProfile::Sample>& samples = bank.at(rate);
    std::vector<double> spread(n, 1.0);
    if (samples.size() < 2)
        return spread;
    for (int d = 0; d < n; ++d) {
        double mean = 0;
        for (const SnapProfile::Sample& s : samples)
            mean += s[d];
        mean /= static_cast<double>(samples.size());
        double var = 0;
        for (const SnapProfile::Sample& s : samples)
            var += (s[d] - mean) * (s[d] - mean);
        var /= static_cast<double>(samples.size() - 1);
        spread[d] = std::max(std::sqrt(var), isFlatness(d) ? 0.01 : 1.0);
    }
    return spread;
}

SnapProfile markNotSnap(const SnapProfile* profile, const std::vector<ProfileFeatures>& transients,
                        double sampleRate, const NegativeBank& bank) {
    SnapProfile out = startingFrom(profile);
    if (transients.empty())
        return out;
    const double rate = SnapProfile::modelRateFor(sampleRate);
    // The prototypes a classifier at this rate hears with.
    const std::vector<const SnapProfile::Model*> heard = out.modelsFor(sampleRate);
    for (SnapProfile::Model& model : out.models) {
        if (std::find(heard.begin(), heard.end(), &model) == heard.end())
            continue;
        for (const ProfileFeatures& t : transients)
            model.negatives.push_back(t.values);
        refit(model, bank);
    }
    // Refitting puts the boundary short of them at the default threshold only: a lower threshold
    // widens every prototype past them again, and the general model knows nothing of them. So
    // they are also marked, whatever scores them.
    SnapProfile::Marked& marked = markedAt(out, rate, bank);
    for (const ProfileFeatures& t : transients)
        marked.samples.push_back(t.values);
    fitMarked(out);
    return out;
}

SnapProfile markMissedSnap(const SnapProfile* profile, const ProfileFeatures& transient,
                           double sampleRate, const NegativeBank& bank) {
    SnapProfile out = startingFrom(profile);
    const double rate = SnapProfile::modelRateFor(sampleRate);
    // The oldest missed-snap prototype at this rate makes room.
    const auto missedHere = [rate](const SnapProfile::Model& m) {
        return m.missed && m.rate == rate;
    };
    if (static_cast<std::size_t>(std::count_if(out.models.begin(), out.models.end(), missedHere)) >=
        maxMissedPrototypes)
        out.models.erase(std::find_if(out.models.begin(), out.models.end(), missedHere));

    SnapProfile::Model model;
    model.rate = rate;
    model.missed = true;
    model.positives.push_back(transient.values);
    // What the user marked as not snaps at this rate bounds it as it bounds the others.
    for (const SnapProfile::Model& other : out.models)
        if (other.rate == rate)
            for (const SnapProfile::Sample& s : other.negatives)
                if (std::find(model.negatives.begin(), model.negatives.end(), s) ==
                    model.negatives.end())
                    model.negatives.push_back(s);
    for (const SnapProfile::Marked& m : out.marked)
        if (m.rate == rate)
            model.negatives.insert(model.negatives.end(), m.samples.begin(), m.samples.end());
    refit(model, bank);
    // Models are kept in modelRates order: after the last one at this rate or above.
    auto at = out.models.begin();
    for (auto it = out.models.begin(); it != out.models.end(); ++it)
        if (it->rate >= rate)
            at = it + 1;
    out.models.insert(at, std::move(model));
    fitMarked(out);
    return out;
}

} // namespace kestrola::teaching
