#pragma once

#include "detection/SnapProfile.h"

namespace kestrola::test {

// A profile of one prototype at the origin with unit covariance: enough for code that only needs
// a profile to hold, save and hand on.
inline SnapProfile unitProfile(double boundary = 10) {
    SnapProfile profile;
    SnapProfile::Model model;
    model.rate = SnapProfile::modelRates.front();
    model.mean.assign(SnapProfile::dimensions, 0.0);
    model.factor.assign(SnapProfile::dimensions * SnapProfile::dimensions, 0.0);
    for (int i = 0; i < SnapProfile::dimensions; ++i) {
        model.factor[static_cast<std::size_t>(i * SnapProfile::dimensions + i)] = 1.0;
    }
    model.boundary = boundary;
    profile.models.push_back(model);
    return profile;
}

} // namespace kestrola::test
