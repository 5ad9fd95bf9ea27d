#!/usr/bin/python3
"""Personal snap profiles, hand by hand, each hand left out of everything else.

For each hand (the kit's take, freepats' take, and one generated hand of each generator family)
this makes an enrolment recording of ten of its snaps (one quiet room, one level within ±3 dB,
±60 cents, ±4 dB of tilt: the small changes of a real person), teaches a profile on it with
`kestrola teach`, and scores that hand's clips of the split with and without the profile, per
background and rate, and every negative-only file of the corpora with each profile (false
gestures per hour per category).

The kit's and freepats' clips come from the given corpus (their take's clips). A generated hand
gets clips of its own: make_corpus.py with the generator fixed to that one hand.

    tools/classifier/evaluate_profiles.py --build B --corpus DIR [--corpus DIR…] [--split test]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import evaluate  # noqa: E402
import snap_synth  # noqa: E402
import sources as src  # noqa: E402

FAMILIES = list(snap_synth.FAMILIES)
HANDS = ["kit", "freepats"] + ["synth:" + f for f in FAMILIES]
# The enrolment snaps come from takes the split's clips do not use where there is a choice: the
# kit's test clips use its Hard and Soft files, so it is taught on Med.
KIT_ENROL = "Med"


def fixed_hand(family, seed):
    """Makes snap_synth draw one hand for every snap: its parameters and its cavity's resonances
    (which the generator otherwise draws anew for every snap); only the noise of the burst, the
    clicks and the room differs from snap to snap."""
    rng = np.random.default_rng(seed)
    p = snap_synth.draw(rng, family)
    snap_synth.draw = lambda rng, family=None: dict(p)
    response = snap_synth.hand_response
    snap_synth.hand_response = lambda rng, p, n: response(np.random.default_rng(seed + 1), p, n)


def hand_snaps(hand, count, rng, tmp):
    """`count` snaps of the hand as mono float at src.RATE."""
    kind, _, family = hand.partition(":")
    out = []
    for i in range(count):
        if kind == "kit":
            source = [os.path.join(src.KIT, "Fingersnap-%s.wav" % KIT_ENROL)]
        elif kind == "freepats":
            source = [src.freepats_snap_file(tmp)]
        else:
            x = snap_synth.synth_snap(rng, family)
            path = os.path.join(tmp, "synth.wav")
            src.write_wav(path, x[:, None], snap_synth.RATE)
            source = [path]
        effects = ["pitch", "%.1f" % rng.uniform(-60, 60),
                   "treble", "%.1f" % rng.uniform(-4, 4), "2500",
                   "gain", "%.1f" % rng.uniform(-3, 3)]
        out.append(src.normalise(src.render(source, [], tmp), 0.25) if False else
                   src.render(source, effects, tmp))
    return out


def enrolment(hand, path, seed):
    rng = np.random.default_rng(seed)
    with tempfile.TemporaryDirectory() as tmp:
        snaps = hand_snaps(hand, 10, rng, tmp)
    base = 0.25 / max(np.max(np.abs(s)) for s in snaps)  # −12 dBFS, each within its ±3 dB
    track = np.zeros(int(11.5 * src.RATE))
    for i, s in enumerate(snaps):
        at = int((0.7 + i * rng.uniform(0.95, 1.1)) * src.RATE)
        track[at:at + len(s)] += base * s[:len(track) - at]
    track += rng.normal(0, 10 ** (-75 / 20), len(track))  # a quiet room
    src.write_wav(path, track[:, None], src.RATE)


def hand_corpus(hand, out, split, clips, seed):
    if os.path.exists(os.path.join(out, "truth.jsonl")):
        return
    if os.fork() == 0:
        import make_corpus
        fixed_hand(hand.partition(":")[2], seed)
        sys.argv = ["make_corpus.py", "--split", split, "--out", out, "--clips", str(clips),
                    "--takes", hand, "--negative-minutes", "0", "--categories", "claps",
                    "--snap-variants", "40", "--seed", str(seed)]
        make_corpus.main()
        os._exit(0)
    os.wait()


def detect(kestrola, args, path):
    return evaluate.run([kestrola, "detect"] + args + [path])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--corpus", action="append", required=True,
                   help="the kit's and freepats' clips and the negative-only files")
    p.add_argument("--split", default="test")
    p.add_argument("--hands", default=",".join(HANDS))
    p.add_argument("--clips", type=int, default=100, help="clips per generated hand")
    p.add_argument("--work", default="/tmp/kestrola-profile-eval")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args()
    kestrola = os.path.join(a.build, "src", "kestrola")
    os.makedirs(a.work, exist_ok=True)
    truths = []
    for corpus in a.corpus:
        for line in open(os.path.join(corpus, "truth.jsonl")):
            t = json.loads(line)
            t["path"] = os.path.join(corpus, t["file"])
            truths.append(t)
    negatives = [t for t in truths if t["kind"] == "negative"]
    pool = concurrent.futures.ThreadPoolExecutor(a.jobs)
    summary = {}
    for hand in a.hands.split(","):
        # Each split hears generated hands of its own: what is tuned on the validation split's
        # hands is then measured on others. A hand is the same one whichever --hands names it.
        h = HANDS.index(hand) if hand in HANDS else len(HANDS) + sum(map(ord, hand))
        seed = (500 if a.split == "test" else 700) + h
        name = hand.replace(":", "-")
        enrol = os.path.join(a.work, "enrol-%s.wav" % name)
        if not os.path.exists(enrol):
            if os.fork() == 0:
                if hand.startswith("synth:"):
                    fixed_hand(hand.partition(":")[2], seed)
                enrolment(hand, enrol, seed)
                os._exit(0)
            os.wait()
        if hand.startswith("synth:"):
            corpus = os.path.join(a.work, "%s-%s" % (a.split, name))
            hand_corpus(hand, corpus, a.split, a.clips, seed)
            clips = [dict(json.loads(line), path=os.path.join(corpus, json.loads(line)["file"]))
                     for line in open(os.path.join(corpus, "truth.jsonl"))]
            clips = [t for t in clips if t["kind"] == "snaps"]
        else:
            clips = [t for t in truths if t["kind"] == "snaps" and t.get("take") == hand]
        profile = os.path.join(a.work, "profile-%s.json" % name)
        taught = subprocess.run([kestrola, "teach", "--output", profile, enrol],
                                capture_output=True, text=True)
        if taught.returncode != 0:
            print("%s: teach failed: %s" % (hand, taught.stderr.strip()))
            continue
        row = {}
        for label, args in (("generic", ["--generic"]), ("profile", ["--profile", profile])):
            results = list(pool.map(lambda t: detect(kestrola, args, t["path"]), clips))
            s = evaluate.summarise(label, clips, results)
            negative_results = list(pool.map(lambda t: detect(kestrola, args, t["path"]),
                                             negatives if label == "profile" else []))
            n = evaluate.summarise(label, negatives, negative_results)["negative"] \
                if negative_results else {}
            row[label] = {"rows": s["rows"], "false_on_clips": s["false_on_clips"],
                          "negative": n}
        summary[hand] = row
        print_hand(hand, row, taught.stdout.strip())
        sys.stdout.flush()
    json.dump(summary, open(os.path.join(a.work, "summary-%s.json" % a.split), "w"), indent=1)


def percent(row):
    total = row["right"] + row["miscounted"] + row["missed"]
    return "%5.1f%% of %d" % (100.0 * row["right"] / total if total else 0, total)


def print_hand(hand, row, taught):
    print("== %s (%s)" % (hand, taught))
    keys = sorted(row["profile"]["rows"], key=lambda k: (k != "all", k))
    for k in keys:
        if k.startswith("take "):
            continue
        print("  %-10s profile %-14s generic %s" % (k, percent(row["profile"]["rows"][k]),
                                                     percent(row["generic"]["rows"][k])))
    print("  false gestures on its clips: profile %d, generic %d" % (
        row["profile"]["false_on_clips"], row["generic"]["false_on_clips"]))
    for c, (false, hours) in sorted(row["profile"]["negative"].items()):
        print("  negatives %-10s %3d false in %.2f h = %.2f/h" % (c, false, hours,
                                                                 false / hours if hours else 0))


if __name__ == "__main__":
    main()
