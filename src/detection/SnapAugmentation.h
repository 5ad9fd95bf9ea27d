#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kestrola::augmentation {

// Plain signal operations that turn a few clean recordings of a user's snaps into the many
// conditions they will be heard in (level, room, band limit, noise, rate). Mono, in place or
// returning new buffers; deterministic for a given generator state.

using Signal = std::vector<float>;
using Random = std::mt19937_64;

// Band-limited (windowed-sinc) conversion between any two rates; the cut-off sits below half the
// lower rate.
Signal resample(const Signal& in, double fromRate, double toRate);
// Down to `throughRate` and back: what a headset's or a call's band limit leaves.
Signal roundTrip(const Signal& in, double rate, double throughRate);
// Fourth-order low-pass (two Butterworth sections) at cornerHz.
void lowPass(Signal& x, double rate, double cornerHz);
// A first-order shelf tilting the spectrum by about `dbPerDecade` around 1 kHz (a microphone's
// or a hand's colour).
void tilt(Signal& x, double rate, double db);
// A peaking equaliser: `db` at centreHz, bandwidth about one octave.
void peak(Signal& x, double rate, double centreHz, double db);
// Something like speech going on: band-limited noise switched on and off at syllable rate, of the
// given mean power while it sounds, added.
void addBabble(Signal& x, double rate, Random& random, double power);
// A small synthetic room: parallel damped combs into all-passes, mixed `wet` with the direct
// sound; rt60Seconds sets the decay.
void reverb(Signal& x, double rate, double rt60Seconds, double wet);
// Pink (1/f) or brown (1/f²) noise of the given mean power, added.
void addNoise(Signal& x, Random& random, bool brown, double power);
// White noise of the given mean power, added: a microphone's own floor.
void addWhite(Signal& x, Random& random, double power);
void gain(Signal& x, double db); // and clips at full scale, as an input stage does

} // namespace kestrola::augmentation
