#!/usr/bin/python3
"""Fits the snap model on the training split and writes src/detection/SnapClassifierWeights.h.

  train.py --build BUILD_DIR [--work DIR] [--seed N] [--hold-out TAKE,…] [--out HEADER]

Makes the training corpora (make_corpus.py --split train, the draws in CORPORA, side by side)
unless DIR holds them, measures every transient with the classifier's own feature code
(snap_feature_dump), labels each by its distance to the true snap peaks, and fits one tanh hidden
layer with a logistic output by mini-batch Adam (with --hard-weight, twice: the second fit
weighs up the negatives the first found hardest). Deterministic for a seed; a fifth of the
training files is kept aside to report the fit, the test split is never read here.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# Chosen on the validation split (make_corpus.py --split val: voices and words the fit never
# hears), by gesture accuracy against the oracle and false gestures per hour
# (run-evaluation.sh --val).
HIDDEN = 64
EPOCHS = 120
L2 = 1e-4
# A snap's own transient peaks within a few ms of the true peak. Transients from 6 to 150 ms
# around it (its first click, speech it is buried in) are left out: they are neither the snap
# nor clear of it.
POSITIVE_WITHIN = 0.006  # s from a true snap peak
NEGATIVE_BEYOND = 0.15  # s from every true snap peak
# Draws of the training split (other seeds give other hands, speech, noise and augmentations):
# (directory under --work, seed, snap clips, negative minutes per category, categories, other
# make_corpus.py options). Speech and hits are where a false gesture is likeliest, and their
# rare snap-like bursts need hours to be seen; the clips-only draws bring more generated hands.
# The snaps are not coloured (make_corpus.py --snap-colour): tilting half of them by up to ±6 dB
# and low-passing 30 % at 4-8 kHz changed how the takes left out of the fit are heard by -0.5 to
# +1.8 points (the validation split, crossval.sh's three folds; about ±1.7 is noise there) and
# raised false gestures from 1.6-3.0 to 2.1-3.4 an hour. Nor does the model leave out the bands
# above 4 kHz (--ignore): without them the kit's take left out was heard 1.4 points worse.
EVERY_CATEGORY = "claps,knocks,wood,percussion,household,speech,music"
HITS = "claps,knocks,wood,percussion,household"
SNAP_VARIANTS = ["--snap-variants", "600"]
CORPORA = [("train", 1, 1000, 30, EVERY_CATEGORY, SNAP_VARIANTS),
           ("train-extra", 11, 600, 20, EVERY_CATEGORY, SNAP_VARIANTS)] + [
    ("train-snaps/part-%d" % i, 600 + i, 400, 0, "speech", SNAP_VARIANTS) for i in range(4)] + [
    ("train-speech/part-%d" % i, 300 + i, 0, 50, "speech", []) for i in range(6)] + [
    ("train-hits/part-%d" % i, 400 + i, 0, 25, HITS, []) for i in range(4)]
# A false gesture costs far more than a miss: the recorded negatives of instruments the fit has
# not heard (the validation split's) trigger far more often than those it has.
NEGATIVE_WEIGHT = 10
# The rare negatives that look most like a snap decide the false gestures. With a hard weight
# above 1 the model is fitted twice, the second fit weighing every training negative that the
# first scored at or above HARD_SCORE that much more. It cuts false gestures (on the validation
# split of the corpus before its speech was plain voices only, 6.3 per hour at 1, 3.8 at 3, 2.3
# at 5, 1.3 at 10) but narrows what counts as a snap to the hands the fit has heard: a fit
# without the kit's take then hears that take far worse (within 3.0 points of the oracle at 1;
# 9.9, 14.5 and 20.0 points below at 3, 5 and 10). Hearing other hands comes first, so it is off.
HARD_SCORE = 0.2
HARD_WEIGHT = 1


def default_jobs():
    """How many processes to run side by side: KESTROLA_JOBS, or every core."""
    return int(os.environ.get("KESTROLA_JOBS", 0)) or os.cpu_count() or 1


def make_training_corpora(draws, jobs):
    """draws: [(directory, make_corpus.py options)] of the training split; makes those that do
    not hold a corpus yet, jobs at a time."""
    missing = [(corpus, options) for corpus, options in draws
               if not os.path.exists(os.path.join(corpus, "truth.jsonl"))]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        codes = list(pool.map(lambda draw: subprocess.call(
            [sys.executable, os.path.join(HERE, "make_corpus.py"), "--split", "train", "--out",
             draw[0]] + draw[1]), missing))
    if any(codes):
        sys.exit("%s: making a training corpus failed" % os.path.basename(sys.argv[0]))


def measure(dump, corpus, files, jobs):
    """snap_feature_dump's table (header first) of the corpus files (names within it), measured
    in contiguous slices side by side and joined in order: the same table as one run. Kept in
    the corpus folder under the digest of the measuring program, so the folds of crossval.sh
    measure a corpus once (and a corpus reached through a link is not measured again)."""
    with open(dump, "rb") as f:
        digest = hashlib.sha1(f.read()).hexdigest()[:16]
    cache = os.path.join(corpus, "features-%s.tsv" % digest)
    if os.path.exists(cache):
        with open(cache) as f:
            return f.read().rstrip("\n").split("\n")
    slices = [files[i * len(files) // jobs:(i + 1) * len(files) // jobs] for i in range(jobs)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        outs = list(pool.map(lambda part: subprocess.run(
            [dump] + [os.path.join(corpus, name) for name in part], check=True,
            capture_output=True, text=True).stdout, [part for part in slices if part]))
    lines = outs[0].strip().split("\n")[:1]
    for out in outs:
        for line in out.strip().split("\n")[1:]:
            path, rest = line.split("\t", 1)
            lines.append(os.path.relpath(path, corpus) + "\t" + rest)
    partial = "%s.%d.partial" % (cache, os.getpid())
    with open(partial, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(partial, cache)
    return lines


def load(build, corpus, keep=lambda truth: True, jobs=None):
    """Features and labels of every transient in the corpus files whose truth `keep` accepts."""
    truth = [json.loads(line) for line in open(os.path.join(corpus, "truth.jsonl"))]
    dump = os.path.join(build, "bench", "classifier", "snap_feature_dump")
    lines = measure(dump, corpus, [t["file"] for t in truth], jobs or default_jobs())
    truth = [t for t in truth if keep(t)]
    names = lines[0].split("\t")[2:-1]
    by_file = {t["file"]: t for t in truth}
    X, y, group = [], [], []
    for line in lines[1:]:
        cols = line.split("\t")
        t = by_file.get(cols[0])
        if t is None:  # a file that `keep` refused
            continue
        peak = float(cols[1])
        snaps = [s for g in t.get("gestures", []) for s in g]
        distance = min((abs(peak - s) for s in snaps), default=1e9)
        if distance <= POSITIVE_WITHIN:
            label = 1
        elif distance >= NEGATIVE_BEYOND:
            label = 0
        else:
            continue
        X.append([float(v) for v in cols[2:-1]])
        y.append(label)
        group.append(os.path.join(corpus, cols[0]))
    return names, np.array(X, np.float64), np.array(y, np.float64), group


def fit(X, y, rng, epochs=EPOCHS, rate=0.003, l2=L2, batch=4096, hidden=HIDDEN,
        negative_weight=NEGATIVE_WEIGHT, sample_weight=None):
    """Mini-batch Adam on the weighted cross-entropy; the rate falls tenfold over the epochs."""
    n, d = X.shape
    W1 = rng.standard_normal((hidden, d)) * 0.3
    b1 = np.zeros(hidden)
    w2 = rng.standard_normal(hidden) * 0.3
    b2 = np.zeros(1)
    weight = np.where(y > 0, 1.0, negative_weight)
    if sample_weight is not None:
        weight = weight * sample_weight
    weight = weight / weight.mean()
    params = [W1, b1, w2, b2]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step = 0
    for epoch in range(epochs):
        lr = rate * 0.1 ** (epoch / max(1, epochs - 1))
        order = rng.permutation(n)
        for first in range(0, n, batch):
            idx = order[first:first + batch]
            Xb, yb, wb = X[idx], y[idx], weight[idx] / len(idx)
            W1, b1, w2, b2 = params
            h = np.tanh(Xb @ W1.T + b1)
            p = 1 / (1 + np.exp(-(h @ w2 + b2[0])))
            g = (p - yb) * wb
            gw2 = h.T @ g + l2 * w2
            gb2 = np.array([g.sum()])
            gh = np.outer(g, w2) * (1 - h ** 2)
            gW1 = gh.T @ Xb + l2 * W1
            gb1 = gh.sum(axis=0)
            step += 1
            for i, grad in enumerate([gW1, gb1, gw2, gb2]):
                m[i] = 0.9 * m[i] + 0.1 * grad
                v[i] = 0.999 * v[i] + 0.001 * grad ** 2
                params[i] = params[i] - lr * (m[i] / (1 - 0.9 ** step)) / (
                    np.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
    return params


def predict(params, X):
    W1, b1, w2, b2 = params
    return 1 / (1 + np.exp(-(np.tanh(X @ W1.T + b1) @ w2 + b2[0])))


def report(label, p, y):
    pos, neg = p[y > 0], p[y == 0]
    print("%s: %d snaps, %d others; snaps below 0.35: %.2f%%, median %.3f; others at or above "
          "0.35: %.3f%%" % (label, len(pos), len(neg), 100 * np.mean(pos < 0.35), np.median(pos),
                            100 * np.mean(neg >= 0.35)))


def write_header(path, names, mean, scale, params):
    W1, b1, w2, b2 = params
    def literal(v):
        text = "%.6g" % v
        return text + (".0f" if "." not in text and "e" not in text else "f")
    fmt = lambda values: ", ".join(literal(v) for v in values)
    with open(path, "w") as f:
        def matrix(declaration, rows):
            f.write("constexpr float %s = {\n" % declaration)
            for row in rows:
                f.write("    {%s},\n" % fmt(row))
            f.write("};\n")
        f.write("#pragma once\n\n// Generated by tools/classifier/train.py from the training split; do not edit.\n// clang-format off\n")
        f.write("// Inputs: %s.\n\n" % ", ".join(names))
        f.write("namespace kestrola::snap_weights {\n\n")
        f.write("constexpr int inputCount = %d;\nconstexpr int hiddenCount = %d;\n" % (len(names), len(b1)))
        f.write("constexpr float inputMean[inputCount] = {%s};\n" % fmt(mean))
        f.write("constexpr float inputScale[inputCount] = {%s};\n" % fmt(scale))
        matrix("hiddenWeight[hiddenCount][inputCount]", W1)
        f.write("constexpr float hiddenBias[hiddenCount] = {%s};\n" % fmt(b1))
        f.write("constexpr float outputWeight[hiddenCount] = {%s};\n" % fmt(w2))
        f.write("constexpr float outputBias = %s;\n\n} // namespace kestrola::snap_weights\n" % literal(b2[0]))


def held_out(take, hold_out):
    """Whether a clip's take is among the held-out ones ("synth" holds out every family)."""
    return any(take == h or take.startswith(h + ":") for h in hold_out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--work", default="/tmp/kestrola-classifier")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--hold-out", default="",
                   help="snap takes to leave out of the fit, comma-separated (kit, freepats, "
                        "synth or synth:FAMILY): their clips are not read at all")
    p.add_argument("--negative-weight", type=float, default=NEGATIVE_WEIGHT)
    p.add_argument("--hard-weight", type=float, default=HARD_WEIGHT)
    p.add_argument("--out", default=os.path.join(ROOT, "src", "detection",
                                                 "SnapClassifierWeights.h"))
    p.add_argument("--ignore", default="",
                   help="features the model does not read, comma-separated (the feature vector "
                        "stays the same: their weights are zero)")
    p.add_argument("--jobs", type=int, default=default_jobs(),
                   help="corpora made and files measured side by side (default: KESTROLA_JOBS "
                        "or every core)")
    a = p.parse_args()
    hold_out = [t for t in a.hold_out.split(",") if t]
    make_training_corpora([(os.path.join(a.work, name), [
        "--seed", str(seed), "--clips", str(clips), "--negative-minutes", str(minutes),
        "--categories", categories] + extra) for name, seed, clips, minutes, categories, extra
        in CORPORA], a.jobs)
    X, y, group = [], [], []
    for name, *_ in CORPORA:
        names, Xc, yc, gc = load(a.build, os.path.join(a.work, name),
                                 lambda t: not held_out(t.get("take", ""), hold_out), a.jobs)
        X.append(Xc)
        y.append(yc)
        group += gc
    X, y = np.concatenate(X), np.concatenate(y)
    rng = np.random.default_rng(a.seed)
    files = sorted(set(group))
    aside = set(rng.choice(files, size=len(files) // 5, replace=False))
    held = np.array([g in aside for g in group])

    mean = X[~held].mean(axis=0)
    scale = X[~held].std(axis=0) + 1e-3
    Z = (X - mean) / scale
    ignored = [names.index(n) for n in a.ignore.split(",") if n]
    Z[:, ignored] = 0
    params = fit(Z[~held], y[~held], np.random.default_rng(a.seed),
                 negative_weight=a.negative_weight)
    if a.hard_weight != 1:
        report("first fit", predict(params, Z[~held]), y[~held])
        hard = (y[~held] == 0) & (predict(params, Z[~held]) >= HARD_SCORE)
        print("hard negatives: %d" % hard.sum())
        params = fit(Z[~held], y[~held], np.random.default_rng(a.seed),
                     negative_weight=a.negative_weight,
                     sample_weight=np.where(hard, a.hard_weight, 1.0))
    params[0][:, ignored] = 0  # what they never moved: exactly nothing
    report("fit", predict(params, Z[~held]), y[~held])
    report("aside", predict(params, Z[held]), y[held])
    write_header(a.out, names, mean, scale, params)
    print("wrote", a.out)


if __name__ == "__main__":
    main()
