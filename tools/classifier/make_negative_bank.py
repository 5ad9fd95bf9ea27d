#!/usr/bin/python3
"""Builds the negative bank that personal snap profiles are thresholded against.

A personal profile accepts what lies close to the user's own snaps; where its boundary goes is
decided by the nearest sound that is not a snap. This tool makes negative-only audio of the
training split (make_corpus.py's categories, from the packages the training negatives already
use), measures every transient in it with the classifier's own search and the profile's features
(`snap_profile_dump`, at each rate a profile models), and writes the compact bank the program
ships, data/snap-negatives.bin. With them goes half a minute of talk, spoken by the training
split's voices, which teaching lays under the user's snaps.

    tools/classifier/make_negative_bank.py --build build-profile [--minutes 8] [--out FILE]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sources as src  # noqa: E402


def make_corpus(out, minutes, seed):
    if os.path.exists(os.path.join(out, "truth.jsonl")):
        return
    import make_corpus as mc
    sys.argv = ["make_corpus.py", "--split", "train", "--out", out, "--clips", "0",
                "--negative-minutes", str(minutes), "--seed", str(seed)]
    mc.main()


def make_speech(out, seconds, seed):
    """Sentences of the training split in its voices, at several speeds and pitches, with the
    short pauses of conversation, as one mono WAV at 16 kHz."""
    rng = np.random.default_rng(seed)
    pieces, total = [], 0.0
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "speech.wav")
        while total < seconds:
            voice = src.VOICES["train"][rng.integers(len(src.VOICES["train"]))]
            text = src.SENTENCE_SPLIT["train"][rng.integers(len(src.SENTENCE_SPLIT["train"]))]
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(int(rng.uniform(130, 190))),
                            "-p", str(int(rng.uniform(25, 75))), "-w", raw, text],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            x = src.normalise(src.render([raw], [], tmp)) * rng.uniform(0.5, 1.0)
            pieces += [x, np.zeros(int(rng.uniform(0.05, 0.4) * src.RATE))]
            total += (len(x) + len(pieces[-1])) / src.RATE
    x = np.concatenate(pieces)
    src.write_wav(os.path.join(out), x[:, None], src.RATE)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True, help="a build directory with the benchmarks on")
    p.add_argument("--minutes", type=float, default=8, help="negative audio per category")
    p.add_argument("--seed", type=int, default=11)
    p.add_argument("--per-rate", type=int, default=8000,
                   help="most transients kept per modelled rate")
    p.add_argument("--speech-seconds", type=float, default=30)
    p.add_argument("--out", default=os.path.join(HERE, "..", "..", "data", "snap-negatives.bin"))
    a = p.parse_args()
    work = os.environ.get("KESTROLA_CLASSIFIER_WORK", "/tmp/kestrola-classifier")
    corpus = os.path.join(work, "bank-train-%g-%d" % (a.minutes, a.seed))
    if os.fork() == 0:  # make_corpus.main() parses sys.argv and may exit: keep it apart
        make_corpus(corpus, a.minutes, a.seed)
        os._exit(0)
    _, status = os.wait()
    if status != 0 or not os.path.exists(os.path.join(corpus, "truth.jsonl")):
        sys.exit("make_negative_bank.py: making the negative corpus failed")
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".wav"))
    speech = os.path.join(work, "bank-talk-%d.wav" % a.seed)
    make_speech(speech, a.speech_seconds, a.seed)
    dump = os.path.join(a.build, "bench", "classifier", "snap_profile_dump")
    subprocess.run([dump, "--bank", os.path.abspath(a.out), "--per-rate", str(a.per_rate),
                    "--speech", speech] + files, check=True)
    print("%s: %d bytes from %d files" % (a.out, os.path.getsize(a.out), len(files)))


if __name__ == "__main__":
    main()
