#!/usr/bin/python3
"""A parametric finger snap, built from how a snap makes its sound, so that the model hears
thousands of hands instead of the two recorded takes.

  snap_synth.py OUT_DIR [--family NAME] [--count N] [--seed N]   # WAV files to listen to

The middle finger leaves the thumb and strikes the palm: a short pressure pulse (a dull low
thump), one or two clicks within about 30 ms (the finger leaving the thumb, then striking), a
broadband burst coloured by the resonances of the hand (most of its energy between 1 and 5 kHz),
a fall of 20 dB within a few to tens of milliseconds, a weaker tail as the cavity rings out, then
the room and the microphone. Both recorded takes ring most between 2 and 3 kHz with little
energy from 300 Hz to 2 kHz; the generator's rings spread from 1.4 to 5 kHz. Every parameter is drawn from a wide range; a family narrows some of
them, so that whole families can be held out of a fit to see whether the model generalises to
hands it has not heard.
"""

import argparse
import os

import numpy as np

RATE = 48000
SECONDS = 0.3
PEAK_AT = 0.05  # s: room for a first click before the main burst

# Each family changes a few of the base ranges below; the base covers all of them.
FAMILIES = {
    # One sharp click, a clear ring, little thump.
    "crisp": {"clicks": (1, 1), "resonance_hz": (2000, 3600), "fall_ms": (1, 4),
              "thump_db": (-34, -16)},
    # The finger leaves the thumb audibly: a first click 5-30 ms before the strike.
    "double": {"clicks": (2, 2), "first_click_db": (-20, -4)},
    # The finger rebounds off the palm: a second, weaker burst 10-35 ms after the strike.
    "rebound": {"rebound_db": (-14, -2)},
    # A fleshy hand: a lower ring, a strong thump, a slower fall.
    "dull": {"resonance_hz": (1400, 2500), "thump_db": (-16, -4), "fall_ms": (4, 20)},
    # A dry, bright snap: a high ring and more noise.
    "bright": {"resonance_hz": (3000, 5000), "noise_share": (0.3, 0.6), "fall_ms": (1, 6)},
    # A snap whose cavity rings on: a tail 12-25 dB down for tens of milliseconds.
    "ringing": {"tail_db": (-24, -12), "tail_ms": (15, 45)},
}
BASE = {
    "clicks": (1, 2),
    "first_click_db": (-26, -6),
    "first_click_ms": (5, 30),
    "rebound_db": (-60, -12),
    "rebound_ms": (10, 35),
    "attack_ms": (0.1, 1.0),
    "fall_ms": (0.5, 10),  # time for the strike to fall by 20 dB
    "resonances": (1, 3),
    "resonance_hz": (1700, 4200),  # the hand's main ring: most of the energy lies there
    "bandwidth_hz": (150, 1000),
    "noise_share": (0.05, 0.4),  # unresonant part of the burst, above about 1 kHz
    "noise_corner_hz": (1000, 3000),
    "tail_db": (-34, -16),
    "tail_ms": (5, 35),
    "thump_db": (-30, -8),  # the low thump's peak against the burst's
    "thump_hz": (60, 250),
    "thump_ms": (3, 20),
    "room_db": (-40, -10),  # reverberation against the dry sound
    "rt60_s": (0.05, 0.5),
    "highpass_hz": (40, 300),
    "lowpass_hz": (6000, 18000),
    "tilt_db": (-4, 4),  # per octave above 1 kHz: a microphone's own colour
}


def draw(rng, family):
    ranges = dict(BASE)
    ranges.update(FAMILIES[family])
    p = {}
    for name, (lo, hi) in ranges.items():
        if name in ("clicks", "resonances"):
            p[name] = int(rng.integers(lo, hi + 1))
        elif name.endswith("_hz") or name == "rt60_s":
            p[name] = float(np.exp(rng.uniform(np.log(lo), np.log(hi))))  # log-uniform
        else:
            p[name] = float(rng.uniform(lo, hi))
    return p


def db(x):
    return 10 ** (x / 20)


def convolve(x, h):
    n = len(x) + len(h) - 1
    size = 1 << (n - 1).bit_length()
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[:len(x)]


def hand_response(rng, p, n):
    """Impulse response of the hand's cavity: a few damped resonances around a centre."""
    t = np.arange(n) / RATE
    h = np.zeros(n)
    for k in range(p["resonances"]):
        f = p["resonance_hz"] * (2 ** rng.uniform(-1, 1) if k else 1.0)
        f = min(f, 0.45 * RATE)
        bw = p["bandwidth_hz"] * 2 ** rng.uniform(-0.5, 0.5)
        gain = db(rng.uniform(-20, -6)) if k else 1.0
        h += gain * np.exp(-np.pi * bw * t) * np.sin(2 * np.pi * f * t + rng.uniform(0, np.pi))
    return h / (np.sqrt(np.sum(h ** 2)) + 1e-12)


def burst(rng, p, n, attack_ms, fall_ms):
    """Noise under an envelope that rises in attack_ms and falls by 20 dB in fall_ms."""
    t = np.arange(n) / RATE * 1000
    rise = np.clip(t / max(attack_ms, 0.02), 0, 1)
    envelope = rise * np.exp(-np.maximum(t - attack_ms, 0) * np.log(10) / fall_ms)
    return rng.standard_normal(n) * envelope


def highpass(x, corner_hz):
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / RATE) + 1e-3
    return np.fft.irfft(spectrum / np.sqrt(1 + (corner_hz / f) ** 4), len(x))


def shape_spectrum(x, p):
    """The microphone and its position: high- and low-pass, and a tilt above 1 kHz."""
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / RATE) + 1e-3
    gain = 1 / np.sqrt(1 + (p["highpass_hz"] / f) ** 4)
    gain = gain / np.sqrt(1 + (f / p["lowpass_hz"]) ** 8)
    gain = gain * db(p["tilt_db"] * np.log2(np.maximum(f, 1000) / 1000))
    return np.fft.irfft(spectrum * gain, len(x))


def room(rng, p, n):
    t = np.arange(int(min(p["rt60_s"], SECONDS) * RATE)) / RATE
    ir = rng.standard_normal(len(t)) * np.exp(-t * 3 * np.log(10) / p["rt60_s"])
    ir[: int(0.002 * RATE)] = 0  # the first reflection comes a few ms after the direct sound
    return ir / (np.sqrt(np.sum(ir ** 2)) + 1e-12)


def synth_snap(rng, family=None):
    """One snap as float32 mono at RATE, peak 0.5; family None draws one at random."""
    family = family or list(FAMILIES)[rng.integers(len(FAMILIES))]
    p = draw(rng, family)
    n = int(SECONDS * RATE)
    start = int(PEAK_AT * RATE)
    hand = hand_response(rng, p, int(0.05 * RATE))

    strike = burst(rng, p, n - start, p["attack_ms"], p["fall_ms"])
    resonant = convolve(strike, hand)
    resonant /= np.max(np.abs(resonant)) + 1e-12
    noisy = highpass(strike, p["noise_corner_hz"])
    noisy /= np.max(np.abs(noisy)) + 1e-12
    main = (1 - p["noise_share"]) * resonant + p["noise_share"] * noisy
    tail = convolve(burst(rng, p, n - start, 3.0, p["tail_ms"]), hand)
    main += tail / (np.max(np.abs(tail)) + 1e-12) * db(p["tail_db"])

    x = np.zeros(n)
    x[start:] += main
    if p["clicks"] == 2:
        first = start - int(p["first_click_ms"] / 1000 * RATE)
        click = convolve(burst(rng, p, n - first, 0.1, rng.uniform(0.5, 3)), hand)
        x[first:] += click / (np.max(np.abs(click)) + 1e-12) * db(p["first_click_db"])

    rebound = start + int(p["rebound_ms"] / 1000 * RATE)
    second = convolve(burst(rng, p, n - rebound, 0.2, rng.uniform(1, 6)), hand)
    x[rebound:] += second / (np.max(np.abs(second)) + 1e-12) * db(p["rebound_db"])

    # The pressure pulse: a damped low sine that swells in over a millisecond or two with the
    # strike (an abrupt start would itself be a broadband click).
    t = np.arange(n - start) / RATE
    swell = np.clip(t / rng.uniform(0.001, 0.003), 0, 1)
    thump = np.sin(2 * np.pi * p["thump_hz"] * t) * np.exp(-t * 1000 / p["thump_ms"]) * swell
    x[start:] += thump * db(p["thump_db"])

    x = shape_spectrum(x, p)
    x += convolve(x, room(rng, p, n)) * db(p["room_db"])
    if rng.random() < 0.5:
        x = -x  # which way the microphone faces
    return (0.5 * x / (np.max(np.abs(x)) + 1e-12)).astype(np.float32)


def main():
    import wave

    a = argparse.ArgumentParser()
    a.add_argument("out")
    a.add_argument("--family", choices=list(FAMILIES), default=None)
    a.add_argument("--count", type=int, default=8)
    a.add_argument("--seed", type=int, default=1)
    args = a.parse_args()
    rng = np.random.default_rng(args.seed)
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.count):
        x = synth_snap(rng, args.family)
        with wave.open(os.path.join(args.out, "snap-%03d.wav" % i), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(np.round(x * 32767).astype("<i2").tobytes())


if __name__ == "__main__":
    main()
