#pragma once

#include "detection/NegativeBank.h"
#include "detection/SnapProfile.h"

#include <vector>

namespace kestrola::teaching {

// Learning from the mistakes the user points out, on features the listener measured at
// `sampleRate` (what SnapProfile describes). Both start from the current profile, or from none:
// without one they make a profile that keeps the general model (SnapProfile::general). The
// result is the whole new profile; nothing is changed in place.

// The radius² a marked sound vetoes within when the profile knows no snap to stay short of.
// Measured on the validation material, each of the kit's training negatives (claps, claves,
// knocks, maracas, ...) marked alone against its other takes at other levels, in a room and low-
// passed: 78 % of those repeats lie within 20, and no snap does (the kit's, and 86 generated
// transients of every family); the nearest snap to any marked sound is at 25 (a clave), and at
// 60 a marked clave would veto half of the kit's snaps.
constexpr double defaultMarkedRadius2 = 20;
// At most this many snaps marked as missed keep a prototype each per rate; the oldest goes.
constexpr std::size_t maxMissedPrototypes = 8;

// "Not a snap": the transients join the user's negatives of every prototype heard at that rate,
// which are fitted again, and are marked there (SnapProfile's `marked`) so that no threshold
// brings them back.
SnapProfile markNotSnap(const SnapProfile* profile, const std::vector<ProfileFeatures>& transients,
                        double sampleRate, const NegativeBank& bank);

// "It missed my snap": a prototype placed at the transient (SnapProfile's `missed`), its
// boundary at the nearest negative; the marked sounds' radii are kept short of it.
SnapProfile markMissedSnap(const SnapProfile* profile, const ProfileFeatures& transient,
                           double sampleRate, const NegativeBank& bank);

// The negative bank's spread per feature at `rate` (its standard deviation, at least 1 dB, or
// 0.01 for the flatness features); all ones when the bank has nothing there.
std::vector<double> bankSpread(const NegativeBank& bank, double rate);

} // namespace kestrola::teaching
