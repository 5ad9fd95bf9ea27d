"""Sound material for the snap classifier's corpus: only Debian-installed recordings, speech
synthesised with espeak-ng and generated signals, varied with sox. Deterministic for a seed.

Three splits. "train" is what the model is fitted on; "val" is made of the same material except
the voices, the sentences and the recorded words, and chooses the training settings, since what a
model learns about speech has to carry over to voices and words it has never heard; "test" is
never tuned on: it uses other source files of the percussion kit, four instruments the model
never sees, other espeak voices and sentences, recorded words of its own, and other
augmentation settings.
"""

import os
import subprocess
import tempfile

import numpy as np

import gus_patch
import negatives
import snap_synth
# The corpus tools use these through this module too (src.RATE, src.sox, …).
from sound import KIT, RATE, normalise, read_wav, render, sox, write_wav  # noqa: F401

ALSA = "/usr/share/sounds/alsa"
# The alsa-utils recordings are the only recorded (not synthesised) speech: one speaker naming
# the loudspeaker positions. Each split gets words of its own, a quarter of its speech.
ALSA_SPLIT = {"train": ["Front_Center", "Front_Left", "Front_Right", "Rear_Center"],
              "val": ["Rear_Left", "Rear_Right"],
              "test": ["Side_Left", "Side_Right", "Noise"]}

# The snap takes: the kit's (one take at five gains), freepats' drum patch (another hand,
# recorded at 22.3 kHz) and the generator.
TAKES = ["kit", "freepats", "synth"]
FREEPATS_SNAP = "/usr/share/midi/freepats/Drum_000/026_Snap.pat"

# The kit holds each instrument once, at five gains; the split is by gain file, and for
# percussion also by instrument.
SNAP_FILES = {"train": ["Hardest", "Med", "Softest"], "val": ["Hardest", "Med", "Softest"],
              "test": ["Hard", "Soft"]}
TRAIN_INSTRUMENTS = ["HandClap", "Clave", "WoodBlock", "CajonSlaps", "BongoLo", "WaterglassHi",
                     "Maraca", "Cowbell"]
TEST_ONLY_INSTRUMENTS = ["BongoHi", "CajonThumps", "Tambourine", "WaterglassLo"]
KNOCKS = ["WoodBlock", "CajonSlaps", "CajonThumps", "Clave"]
CLAPS = ["HandClap"]

# Plain espeak-ng voices only, each split its own: the "+variant" voices are kept aside for
# measuring, never spoken here.
VOICES = {"train": ["en-us", "en", "en-gb-scotland", "de", "en-us-nyc", "en-gb-x-gbclan", "es",
                    "nl", "ca", "ro", "sv", "hu", "cs", "da", "fi", "en-gb"],
          "val": ["en-gb-x-gbcwmd", "it", "pl", "pt-br"],
          "test": ["en-gb-x-rp", "en-029", "fr", "sk"]}
SENTENCES = [
    "Could you open the calendar for next week",
    "The quick brown fox jumps over the lazy dog",
    "I think the meeting starts at half past three",
    "Please check whether the tickets have arrived",
    "She sells sea shells by the sea shore",
    "Take the second street on the left after the bridge",
    "We should talk about the budget tomorrow",
    "Turn the music down a little please",
    "Peter picked a peck of pickled peppers",
    "That sounds like a perfectly good plan to me",
    "Switch to the browser and close the last tab",
    "Can you hear the clock ticking in the kitchen",
    "Tick tock goes the clock on the wall",
    "Stop talking and start typing the report",
    "Kestrels hover quietly over the fields",
    "It is a truth universally acknowledged",
    "Cats and dogs are chasing each other around",
    "Twelve tiny tigers tapped at the door",
    "Did you pack the snacks for the trip",
    "Let us get back to work after the break",
    "Chop the carrots and put them in the pot",
    "The train to Paris leaves at seven sharp",
    "Quick, catch the ticket before it flies away",
    "Pass me the salt and the pepper please",
    "Good morning everybody and welcome back",
    "Keep the kettle on, I will be right there",
    "Check the tyres before the long drive",
    "Whatever happens, stay calm and carry on",
    "Tap twice on the table to get attention",
    "The crisp crackle of the fire kept us warm",
]
# Plosives and affricates ("t", "k", "ch") are the sharpest sounds in speech: more of them for
# training, and sentences of its own for the validation split.
TRAIN_PLOSIVE_SENTENCES = [
    "Catch the coach to Chichester at ten past two",
    "Check the chart and choose the cheapest ticket",
    "Kick the can and keep it quiet",
    "Put the pot back on the top shelf",
    "Tap the trackpad twice to pick a tab",
    "Pick up the package at the post office",
    "Cut the cake and pack the picnic",
    "Touch the chip to pay at the till",
    "Fetch the ketchup from the kitchen cupboard",
    "Tick the box, then click accept",
    "Pack the tent, the kettle and the torch",
    "The cat crept quietly past the pantry",
    "Keep calm, it is just a quick test",
    "Chuck the chicken in the pot and stir it",
    "Take two tickets to the concert tonight",
    "Stitch the patch onto the jacket pocket",
    "Clap twice and the lights will switch off",
    "Pitch the tent next to the creek",
    "Quit clicking the pen during the talk",
    "Kate packed a couple of peach tarts",
]
VAL_SENTENCES = [
    "Track the parcel and check when it gets here",
    "Type the text and tap send",
    "Get the tickets at the gate, quick",
    "Pop the cork and pour a cup",
    "Cook the pasta till it is tender",
    "Teach the kids to count to twenty",
    "Catch up with Claire at the cafe",
    "Which train stops at Cheltenham",
    "Click the top tab to close it",
    "Put the kettle on, it is cold outside",
]
SENTENCE_SPLIT = {"train": SENTENCES[:20] + TRAIN_PLOSIVE_SENTENCES, "val": VAL_SENTENCES,
                  "test": SENTENCES[20:]}


def augment_effects(rng, split, strong):
    """Light speed/pitch change, equalisation and sometimes reverberation. The test split uses
    other ranges than the training split, so its variants are never seen in training."""
    if split != "test":
        speed = rng.uniform(0.94, 1.06)
        cents = rng.uniform(-80, 80)
    else:
        speed = rng.choice([rng.uniform(0.92, 0.95), rng.uniform(1.05, 1.08)])
        cents = rng.choice([rng.uniform(-120, -80), rng.uniform(80, 120)])
    effects = ["speed", "%.4f" % speed, "pitch", "%.1f" % cents]
    for _ in range(2):
        effects += ["equalizer", "%d" % rng.uniform(400, 7000), "1q",
                    "%.1f" % rng.uniform(-6, 6)]
    if strong and rng.random() < 0.4:
        effects += ["reverb", "%d" % rng.uniform(10, 60), "50", "%d" % rng.uniform(20, 80)]
    return effects


def freepats_snap_file(tmp):
    """The freepats snap (a GUS patch) as a WAV file that sox can read."""
    path = os.path.join(tmp, "freepats-snap.wav")
    if not os.path.exists(path):
        samples, rate = gus_patch.read_patch(FREEPATS_SNAP)[0]
        write_wav(path, samples[:, None], rate)
    return path


def parse_takes(text):
    """"kit,freepats,synth" or families of the generator as "synth:crisp" (None: every take);
    "synth" stands for each of its families."""
    takes = []
    for take in (text or ",".join(TAKES)).split(","):
        kind, _, family = take.partition(":")
        if kind not in TAKES or (family and (kind != "synth" or family not in snap_synth.FAMILIES)):
            raise ValueError("unknown snap take: %s" % take)
        takes += ["synth:" + f for f in snap_synth.FAMILIES] if take == "synth" else [take]
    return list(dict.fromkeys(takes))


# How often a clip's hand is each kind of take: the generator's hands are many and each is
# new, the two recordings are one hand each.
TAKE_WEIGHT = {"kit": 1.0, "freepats": 1.0, "synth": 2.0}


def choose_take(rng, takes):
    kinds = sorted({t.partition(":")[0] for t in takes})
    weights = np.array([TAKE_WEIGHT[k] for k in kinds])
    kind = kinds[rng.choice(len(kinds), p=weights / weights.sum())]
    inside = [t for t in takes if t.partition(":")[0] == kind]
    return inside[rng.integers(len(inside))]


def snap_bank(rng, split, count, takes):
    """{take: [variants]}, count variants shared evenly among the takes (parse_takes): the two
    recorded ones (augmented) and the generator, which makes a new hand for every variant."""
    with tempfile.TemporaryDirectory() as tmp:
        out = {take: [] for take in takes}
        for i in range(max(count, len(takes))):
            take = takes[i % len(takes)]
            kind, _, family = take.partition(":")
            if kind == "synth":
                x = snap_synth.synth_snap(rng, family)
            elif kind == "kit":
                name = rng.choice(SNAP_FILES[split])
                x = render([os.path.join(KIT, "Fingersnap-%s.wav" % name)],
                           augment_effects(rng, split, True), tmp)
            else:
                x = render([freepats_snap_file(tmp)], augment_effects(rng, split, True), tmp)
            out[take].append(normalise(x))
        return out


# Colour: how another microphone, another room or a headset's band limit changes a hand (the
# training snaps only). A tilt of up to ±TILT_DB from 500 Hz to 16 kHz, linear in log frequency,
# and a low-pass somewhere between LOWPASS_HZ, each on its own share of the variants.
TILT_DB = 6.0
TILT_HZ = (500.0, 16000.0)
LOWPASS_HZ = (4000.0, 8000.0)


def colour(rng, x, tilt_share, lowpass_share):
    """A variant of a snap heard through other equipment: tilted (tilt_share of the time) and
    low-passed (lowpass_share), zero phase, at the same peak."""
    tilt = rng.uniform(-TILT_DB, TILT_DB) if rng.random() < tilt_share else 0.0
    cutoff = rng.uniform(*LOWPASS_HZ) if rng.random() < lowpass_share else None
    if tilt == 0.0 and cutoff is None:
        return x
    pad = 4096  # room for the filters' ringing, so that nothing wraps around
    n = len(x) + 2 * pad
    f = np.fft.rfftfreq(n, 1 / RATE)
    low, high = TILT_HZ
    position = (np.log(np.clip(f, low, high)) - np.log(low)) / np.log(high / low) - 0.5
    gain = 10 ** (tilt * position / 20)
    if cutoff is not None:
        gain = gain / np.sqrt(1 + (f / cutoff) ** 16)  # eighth-order Butterworth magnitude
    y = np.fft.irfft(np.fft.rfft(np.pad(x.astype(np.float64), pad)) * gain, n)[pad:pad + len(x)]
    return normalise(y, np.max(np.abs(x))).astype(np.float32)


def instrument_files(instrument, split):
    gains = SNAP_FILES[split]
    return [os.path.join(KIT, "%s-%s.wav" % (instrument, g)) for g in gains]


def split_instruments(split):
    """The percussion of a split: the test split adds the instruments training never sees."""
    return TRAIN_INSTRUMENTS + (TEST_ONLY_INSTRUMENTS if split == "test" else [])


def percussion_bank(rng, split, per_instrument):
    """{instrument: [variants]} of the kit's instruments in the split."""
    instruments = split_instruments(split)
    bank = {}
    with tempfile.TemporaryDirectory() as tmp:
        for inst in instruments:
            variants = []
            for _ in range(per_instrument):
                path = rng.choice(instrument_files(inst, split))
                variants.append(normalise(render([path], augment_effects(rng, split, True), tmp)))
            bank[inst] = variants
    return bank


# What the recorded negatives' categories count as in a corpus: clicks (metronomes, buttons)
# and the rest of the effects are household sounds too.
RECORDED_CATEGORY = {"claps": "claps", "knocks": "knocks", "wood": "wood",
                     "percussion": "percussion", "household": "household", "clicks": "household",
                     "other": "household"}


def recorded_sounds(split):
    """[(category, instrument, samples)] of the split's recorded negatives (negatives.py), decoded
    once and kept beside the catalogue."""
    work = negatives.default_work()
    cache = os.path.join(work, "negatives", "decoded-%s.npz" % split)
    if not os.path.exists(cache):
        entries = [e for e in negatives.catalogue(work) if negatives.split_of(e) == split]
        sounds = [negatives.load(e) for e in entries]
        partial = "%s.%d.partial.npz" % (cache, os.getpid())  # corpora are made side by side
        np.savez(partial, samples=np.concatenate(sounds),
                 ends=np.cumsum([len(x) for x in sounds]),
                 categories=np.array([e["category"] for e in entries]),
                 instruments=np.array([e["instrument"] for e in entries]))
        os.replace(partial, cache)
    with np.load(cache) as f:
        samples, ends = f["samples"], f["ends"]
        starts = np.concatenate([[0], ends[:-1]])
        return [(RECORDED_CATEGORY[c], i, samples[a:b])
                for c, i, a, b in zip(f["categories"], f["instruments"], starts, ends)]


def vary(rng, x):
    """A cheap variant of a recorded sound: another speed (and so pitch), either polarity."""
    speed = rng.uniform(0.9, 1.1)
    t = np.arange(0, len(x) - 1, speed)
    y = np.interp(t, np.arange(len(x)), x).astype(np.float32)
    return y if rng.random() < 0.5 else -y


def recorded_bank(rng, split, variants=2):
    """{category: {instrument: [variants]}} of the split's recorded negatives."""
    bank = {}
    for category, instrument, x in recorded_sounds(split):
        of_instrument = bank.setdefault(category, {}).setdefault(instrument, [])
        of_instrument += [normalise(vary(rng, x)) for _ in range(variants)]
    return bank


def clicks_and_tones(rng, seconds):
    """Typing-like runs of short clicks and beeps of a few tones: the generated household sounds."""
    n = int(seconds * RATE)
    x = np.zeros(n, np.float32)
    t = rng.uniform(0, 0.5)
    while t < seconds - 0.5:
        start = int(t * RATE)
        if rng.random() < 0.7:  # a key: a click of 0.5-4 ms with a resonance of its own
            length = int(rng.uniform(0.0005, 0.004) * RATE)
            click = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
            f = rng.uniform(1500, 8000)
            ring = np.sin(2 * np.pi * f * np.arange(length * 4) / RATE) * np.exp(
                -np.arange(length * 4) / (length * 1.5))
            sound = np.convolve(click, ring)[:length * 4]
            t += rng.choice([rng.uniform(0.06, 0.3), rng.uniform(0.3, 1.5)])
        else:  # a beep
            length = int(rng.uniform(0.04, 0.4) * RATE)
            tt = np.arange(length) / RATE
            sound = np.sin(2 * np.pi * rng.uniform(300, 4000) * tt) * np.minimum(1, tt / 0.002)
            sound *= np.minimum(1, (tt[-1] - tt) / 0.005)
            t += length / RATE + rng.uniform(0.1, 1.5)
        sound = sound / (np.max(np.abs(sound)) + 1e-12) * rng.uniform(0.2, 1.0)
        end = min(n, start + len(sound))
        x[start:end] += sound[:end - start].astype(np.float32)
    return x


def speech_bank(rng, split, count):
    with tempfile.TemporaryDirectory() as tmp:
        out = []
        raw = os.path.join(tmp, "speech.wav")
        for i in range(count):
            if i % 4 == 3:
                names = ALSA_SPLIT[split]
                source = [os.path.join(ALSA, names[rng.integers(len(names))] + ".wav")]
            else:
                voice = rng.choice(VOICES[split])
                text = rng.choice(SENTENCE_SPLIT[split])
                subprocess.run(["espeak-ng", "-v", voice, "-s", str(int(rng.uniform(130, 190))),
                                "-w", raw, text], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                source = [raw]
            effects = ["equalizer", "%d" % rng.uniform(300, 4000), "1q",
                       "%.1f" % rng.uniform(-5, 5)]
            if rng.random() < 0.3:
                effects += ["reverb", "%d" % rng.uniform(10, 50)]
            out.append(normalise(render(source, effects, tmp)))
        return out


def noise(rng, seconds, kind=None):
    n = int(seconds * RATE)
    kind = kind or rng.choice(["white", "pink", "brown", "hum", "fan"])
    w = rng.standard_normal(n).astype(np.float32)
    if kind == "white":
        x = w
    elif kind == "pink":
        spectrum = np.fft.rfft(w)
        f = np.arange(len(spectrum)) + 1.0
        x = np.fft.irfft(spectrum / np.sqrt(f), n)
    elif kind == "brown":
        x = np.cumsum(w.astype(np.float64))
        c = np.concatenate([[0.0], np.cumsum(x)])
        half = 2400  # remove the drift: subtract a 0.1 s moving average
        lo = np.clip(np.arange(n) - half, 0, n)
        hi = np.clip(np.arange(n) + half + 1, 0, n)
        x = x - (c[hi] - c[lo]) / (hi - lo)
    elif kind == "hum":
        t = np.arange(n) / RATE
        base = rng.choice([50.0, 60.0])
        x = sum(np.sin(2 * np.pi * base * k * t + rng.uniform(0, 6)) / k for k in range(1, 8))
        x = x + 0.05 * w
    else:  # fan: low-passed noise with a slow wobble
        spectrum = np.fft.rfft(w)
        f = np.fft.rfftfreq(n, 1 / RATE)
        x = np.fft.irfft(spectrum / (1 + (f / 800) ** 2), n)
        x = x * (1 + 0.2 * np.sin(2 * np.pi * 0.7 * np.arange(n) / RATE))
    x = x.astype(np.float32)
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-12)


def music(rng, seconds, percussion):
    """Plucked and sustained notes over a drum pattern made from the kit's sounds."""
    n = int(seconds * RATE)
    x = np.zeros(n, np.float32)
    t_note = 0.0
    beat = rng.uniform(0.3, 0.6)
    while t_note < seconds:
        dur = beat * rng.choice([0.5, 1, 1, 2])
        length = int(min(dur * 1.5, seconds - t_note) * RATE)
        if length > 0:
            t = np.arange(length) / RATE
            f0 = 110 * 2 ** (rng.integers(0, 36) / 12)
            decay = rng.uniform(2, 12)
            attack = np.minimum(1, t / rng.choice([0.002, 0.02]))
            note = sum(np.sin(2 * np.pi * f0 * k * t) / k ** rng.uniform(1, 2) for k in range(1, 9))
            start = int(t_note * RATE)
            x[start:start + length] += (note * attack * np.exp(-decay * t)).astype(np.float32)
        t_note += dur
    x = x / (np.max(np.abs(x)) + 1e-9) * 0.5
    names = list(percussion)
    t_hit = 0.0
    while t_hit < seconds - 0.7:
        v = percussion[names[rng.integers(len(names))]]
        hit = v[rng.integers(len(v))] * rng.uniform(0.3, 1.0)
        start = int(t_hit * RATE)
        end = min(n, start + len(hit))
        x[start:end] += hit[:end - start]
        t_hit += beat * rng.choice([0.5, 1, 1, 2])
    return x
