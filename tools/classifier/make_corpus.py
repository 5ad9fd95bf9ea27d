#!/usr/bin/python3
"""Writes a deterministic corpus for the snap classifier: clips of 1-3 gestures of 1-3 snaps over
four kinds of background, and negative-only recordings, with their ground truth.

  make_corpus.py --split train|val|test --out DIR [--seed N] [--clips N] [--negative-minutes M]
                 [--categories claps,knocks,wood,percussion,household,speech,music]
                 [--takes kit,freepats,synth|synth:FAMILY,…] [--snap-variants N]

DIR/truth.jsonl holds one object per file:
  {"file", "kind": "snaps", "background", "rate", "channels", "take", "gestures": [[t, …], …]}
  {"file", "kind": "negative", "category", "rate", "channels", "seconds"}
Snap times are the peaks of the inserted snaps, in seconds; "levels" their peak levels in dBFS
(0 for a clipped one), gesture by gesture.
"""

import argparse
import json
import os
import tempfile

import numpy as np

import sources as src

BACKGROUNDS = ["quiet", "noise", "speech", "other"]
NEGATIVE_CATEGORIES = ["claps", "knocks", "wood", "percussion", "household", "speech", "music"]
# The kit's instruments that count as each category beside the recorded negatives of that name.
KIT_POOLS = {"claps": src.CLAPS, "knocks": src.KNOCKS, "wood": ["Clave", "WoodBlock"]}
NEGATIVE_FILE_SECONDS = 60.0


def db(x):
    return 10 ** (x / 20)


def add(track, sound, at):
    start = int(round(at * src.RATE))
    if start >= len(track):
        return
    end = min(len(track), start + len(sound))
    track[start:end] += sound[:end - start]


def finish(rng, mono, rate, channels, path, tmp):
    """DC offset now and then, the second channel slightly different, the clip's sample rate."""
    if rng.random() < 0.2:
        mono = mono + rng.uniform(-0.05, 0.05)
    if channels == 2:
        delay = int(rng.integers(0, 20))
        right = np.concatenate([np.zeros(delay, np.float32), mono[:len(mono) - delay]])
        data = np.stack([mono, right * rng.uniform(0.6, 1.0)], axis=1)
    else:
        data = mono[:, None]
    if rate == src.RATE:
        src.write_wav(path, data, rate)
    else:
        full = os.path.join(tmp, "full.wav")
        src.write_wav(full, data, src.RATE)
        src.sox([full, "-r", str(rate), path])


def speech_track(rng, bank, seconds, peak):
    track = np.zeros(int(seconds * src.RATE), np.float32)
    t = rng.uniform(0, 0.5)
    while t < seconds:
        s = bank[rng.integers(len(bank))]
        add(track, s * (peak / 0.5), t)
        t += len(s) / src.RATE + rng.uniform(0.1, 0.8)
    return track


def snap_clip(rng, banks, background, take):
    """A clip of one hand's snaps (variants of one take) over a background."""
    take_bank = banks["snaps"][take]
    gestures = []
    t = rng.uniform(0.8, 1.5)
    for g in range(int(rng.integers(1, 4))):
        if g:
            t = gestures[-1][-1] + rng.uniform(2.5, 3.5)
        n = int(rng.integers(1, 4))
        times = [t]
        for _ in range(n - 1):
            times.append(times[-1] + rng.uniform(0.18, 0.40))
        gestures.append(times)
    seconds = gestures[-1][-1] + 1.2
    track = np.zeros(int(seconds * src.RATE), np.float32)

    snap_peak_db = rng.uniform(-35, 0)
    truth = []
    levels = []
    for times in gestures:
        truth_g = []
        levels_g = []
        for at in times:
            v = take_bank[rng.integers(len(take_bank))]
            level = snap_peak_db + rng.uniform(-3, 3)
            if rng.random() < 0.1:
                level = rng.uniform(3, 9)  # clipped
            peak_offset = int(np.argmax(np.abs(v)))
            add(track, v * (db(level) / 0.5), at - peak_offset / src.RATE)
            truth_g.append(round(at, 4))
            levels_g.append(round(min(level, 0.0), 1))
        truth.append(truth_g)
        levels.append(levels_g)

    if background == "quiet":
        track += src.noise(rng, seconds, "white")[:len(track)] * db(rng.uniform(-80, -65))
    elif background == "noise":
        rms = max(snap_peak_db - rng.uniform(18, 35), -70)
        track += src.noise(rng, seconds)[:len(track)] * db(rms)
    elif background == "speech":
        track += speech_track(rng, banks["speech"], seconds, db(snap_peak_db + rng.uniform(-15, 0)))
        track += src.noise(rng, seconds, "pink")[:len(track)] * db(-70)
    else:
        # Other sounds, kept clear of the snaps' own windows so every extra onset is theirs.
        snaps = [x for g in truth for x in g]
        inst = hit_pool(banks, "percussion")
        inst.update(hit_pool(banks, "household"))
        names = list(inst)
        hit_t = rng.uniform(0, 0.5)
        while hit_t < seconds:
            if all(abs(hit_t - s) > 0.6 for s in snaps):
                v = inst[names[rng.integers(len(names))]]
                add(track, v[rng.integers(len(v))] * (db(snap_peak_db + rng.uniform(-10, 3)) / 0.5),
                    hit_t)
            hit_t += rng.uniform(0.3, 1.5)
        track += src.noise(rng, seconds, "pink")[:len(track)] * db(-70)
    return track, truth, levels


def hit_pool(banks, category):
    """{instrument: [variants]} of one category: the kit's instruments that belong to it (every
    one for percussion) and the recorded negatives of that category."""
    kit = banks["percussion"]
    names = list(kit) if category == "percussion" else KIT_POOLS.get(category, [])
    pool = {"kit:" + n: kit[n] for n in names if n in kit}
    pool.update(banks["recorded"].get(category, {}))
    return pool


def negative_audio(rng, banks, category, seconds):
    level = db(rng.uniform(-30, -1))
    track = np.zeros(int(seconds * src.RATE), np.float32)
    if category in ("claps", "knocks", "wood", "percussion", "household"):
        pool = hit_pool(banks, category)
        names = sorted(pool)
        t = rng.uniform(0, 1)
        if category == "household" and rng.random() < 0.3:
            track += src.clicks_and_tones(rng, seconds)[:len(track)] * level
            t = seconds
        while t < seconds - 1:
            name = names[rng.integers(len(names))]
            # Runs of 1-4 hits with snap-like gaps: the hardest pattern for the gesture rule.
            for _ in range(int(rng.integers(1, 5))):
                v = pool[name][rng.integers(len(pool[name]))]
                add(track, v * (level * rng.uniform(0.5, 1.0) / 0.5), t)
                t += rng.uniform(0.15, 0.45)
            t += rng.uniform(0.5, 3.0)
    elif category == "speech":
        track += speech_track(rng, banks["speech"], seconds, level)
    else:
        track += src.music(rng, seconds, hit_pool(banks, "percussion"))[:len(track)] * (level / 0.5)
    track += src.noise(rng, seconds)[:len(track)] * db(rng.uniform(-75, -50))
    return track


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--split", choices=["train", "val", "test"], required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--clips", type=int, default=240)
    p.add_argument("--negative-minutes", type=float, default=20, help="per category")
    p.add_argument("--categories", default=",".join(NEGATIVE_CATEGORIES),
                   help="negative-only categories, comma-separated")
    p.add_argument("--takes", default=None,
                   help="snap takes, comma-separated: kit, freepats, synth or synth:FAMILY "
                        "(default: all)")
    p.add_argument("--snap-variants", type=int, default=240,
                   help="distinct snaps the clips draw from")
    p.add_argument("--snap-colour", type=float, nargs=2, default=[0.0, 0.0],
                   metavar=("TILT", "LOWPASS"),
                   help="shares of the snap variants tilted by up to ±6 dB and low-passed at "
                        "4-8 kHz (the training split only; a random stream of its own, so the "
                        "rest of the corpus is the same as without)")
    a = p.parse_args()
    try:
        takes = src.parse_takes(a.takes)
    except ValueError as e:
        p.error(str(e))
    categories = a.categories.split(",")
    unknown = [c for c in categories if c not in NEGATIVE_CATEGORIES]
    if unknown:
        p.error("unknown categories: %s" % ", ".join(unknown))
    seed = a.seed if a.seed is not None else {"train": 1, "val": 3, "test": 2}[a.split]
    rng = np.random.default_rng(seed)
    if a.split != "train" and any(a.snap_colour):
        p.error("--snap-colour colours training snaps only")
    os.makedirs(a.out, exist_ok=True)

    snaps = src.snap_bank(rng, a.split, a.snap_variants, takes)
    if any(a.snap_colour):
        colouring = np.random.default_rng([seed, 1])
        snaps = {take: [src.colour(colouring, v, *a.snap_colour) for v in variants]
                 for take, variants in snaps.items()}
    banks = {"snaps": snaps,
             "percussion": src.percussion_bank(rng, a.split, 12),
             "recorded": src.recorded_bank(rng, a.split),
             "speech": src.speech_bank(rng, a.split, 160)}
    # Bluetooth headsets record at 8 or 16 kHz, older ones at 11.025 kHz.
    rates = [8000, 11025, 16000, 44100, 48000]
    # The truth is written under another name and renamed last, so an interrupted run never
    # leaves a corpus that looks complete.
    partial = os.path.join(a.out, "truth.jsonl.partial")
    with tempfile.TemporaryDirectory() as tmp, open(partial, "w") as truth:
        for i in range(a.clips):
            background = BACKGROUNDS[i % len(BACKGROUNDS)]
            rate, channels = rates[rng.integers(len(rates))], int(rng.integers(1, 3))
            take = src.choose_take(rng, takes)
            track, gestures, levels = snap_clip(rng, banks, background, take)
            name = "snaps-%04d.wav" % i
            finish(rng, track, rate, channels, os.path.join(a.out, name), tmp)
            truth.write(json.dumps({"file": name, "kind": "snaps", "background": background,
                                    "rate": rate, "channels": channels,
                                    "take": take, "gestures": gestures,
                                    "levels": levels}) + "\n")
        per_category = max(1, int(round(a.negative_minutes * 60 / NEGATIVE_FILE_SECONDS)))
        for category in categories:
            for i in range(per_category):
                rate, channels = rates[rng.integers(len(rates))], int(rng.integers(1, 3))
                track = negative_audio(rng, banks, category, NEGATIVE_FILE_SECONDS)
                name = "negative-%s-%03d.wav" % (category, i)
                finish(rng, track, rate, channels, os.path.join(a.out, name), tmp)
                truth.write(json.dumps({"file": name, "kind": "negative", "category": category,
                                        "rate": rate, "channels": channels,
                                        "seconds": NEGATIVE_FILE_SECONDS}) + "\n")
    os.replace(partial, os.path.join(a.out, "truth.jsonl"))


if __name__ == "__main__":
    main()
