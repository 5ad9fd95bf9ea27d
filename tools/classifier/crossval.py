#!/usr/bin/python3
"""How the snap model scores percussion it was never fitted on, measured on training material.

  crossval.py --build BUILD_DIR [--work DIR] [--config HIDDEN,L2,NEGATIVE_WEIGHT,GATE_PERCENTILE]…

The test split holds instruments the fit never hears; the validation split has none of its own.
This stands in for that case: every training instrument gets corpora of its own
(make_corpus.py --split train --categories percussion --instruments I), and for each instrument
in turn the model is fitted without it: on the training corpora's snap clips over quiet, noise
and speech and their speech, plus the other instruments' corpora. The figure per instrument is
how many of its transients score at or above the threshold, per hour of it, without and with the
gate (train.py's GATE_FEATURES), beside the share of snaps (in files kept out of every fit) the
same model scores below the threshold.

Each --config is one setting of the model to compare (default: the one train.py uses). Uses
train.py's corpora (run train.py first) and makes the instrument corpora unless DIR holds them.
"""

import argparse
import concurrent.futures
import json
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # the folds run side by side instead

import numpy as np

import sources as src
import train

PARTS = 2           # corpora per instrument, each with its own variants
PART_MINUTES = 20
THRESHOLD = 0.35
# The tables, set before the folds are forked so that each reads them without a copy.
BASE = None
INSTRUMENTS = None


def instrument_corpus(work, instrument, part):
    return os.path.join(work, "instruments", "%s-%d" % (instrument, part))


def make_instrument_corpora(work):
    train.make_training_corpora([(instrument_corpus(work, instrument, part), [
        "--seed", str(600 + 10 * i + part), "--clips", "0", "--negative-minutes",
        str(PART_MINUTES), "--categories", "percussion", "--instruments", instrument])
        for i, instrument in enumerate(src.TRAIN_INSTRUMENTS) for part in range(PARTS)])


def base_table(build, work):
    """The training corpora without any percussion: snap clips over quiet, noise and speech,
    and speech. Returns X, y and whether each row is in a file kept out of the fit."""
    X, y, aside = [], [], []
    rng = np.random.default_rng(7)
    for name, *_ in train.CORPORA:
        corpus = os.path.join(work, name)
        truth = {os.path.join(corpus, t["file"]): t
                 for t in map(json.loads, open(os.path.join(corpus, "truth.jsonl")))}
        keep = {f for f, t in truth.items()
                if t.get("background") in ("quiet", "noise", "speech")
                or t.get("category") == "speech"}
        if not keep:
            continue
        names, Xc, yc, group = train.load(build, corpus)
        files = sorted(keep)
        out = set(rng.choice(files, size=len(files) // 5, replace=False))
        rows = np.array([g in keep for g in group])
        X.append(Xc[rows])
        y.append(yc[rows])
        aside.append(np.array([g in out for g, r in zip(group, rows) if r]))
    return names, np.concatenate(X), np.concatenate(y), np.concatenate(aside)


def run_fold(job):
    config, held = job
    hidden, l2, negative_weight, percentile = config
    X, y, aside = BASE
    instruments = INSTRUMENTS
    parts_X = [X[~aside]] + [instruments[i][0] for i in instruments if i != held]
    parts_y = [y[~aside]] + [np.zeros(len(instruments[i][0])) for i in instruments if i != held]
    Xf, yf = np.concatenate(parts_X), np.concatenate(parts_y)
    mean, scale = Xf.mean(axis=0), Xf.std(axis=0) + 1e-3
    params = train.fit((Xf - mean) / scale, yf, np.random.default_rng(7), l2=l2, hidden=hidden,
                       negative_weight=negative_weight)
    gate = train.snap_gate((Xf[yf > 0] - mean) / scale, percentile)
    scored, hours = instruments[held]
    snaps = X[aside & (y > 0)]
    rates = []
    for g in (None, gate):
        p_held = train.predict(params, (scored - mean) / scale, g)
        p_snaps = train.predict(params, (snaps - mean) / scale, g)
        rates.append((np.sum(p_held >= THRESHOLD) / hours, 100 * np.mean(p_snaps < THRESHOLD)))
    return config, held, len(scored) / hours, rates


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--work", default="/tmp/kestrola-classifier")
    p.add_argument("--config", action="append", default=[],
                   help="HIDDEN,L2,NEGATIVE_WEIGHT,GATE_PERCENTILE (default: train.py's)")
    a = p.parse_args()
    configs = [tuple(float(v) for v in c.split(",")) for c in a.config] or [
        (train.HIDDEN, train.L2, train.NEGATIVE_WEIGHT, train.GATE_PERCENTILE)]
    configs = [(int(h), l2, w, q) for h, l2, w, q in configs]
    make_instrument_corpora(a.work)
    global BASE, INSTRUMENTS
    _, *BASE = base_table(a.build, a.work)
    INSTRUMENTS = {}
    for instrument in src.TRAIN_INSTRUMENTS:
        tables = [train.load(a.build, instrument_corpus(a.work, instrument, part))[1]
                  for part in range(PARTS)]
        INSTRUMENTS[instrument] = (np.concatenate(tables), PARTS * PART_MINUTES / 60)
    jobs = [(c, i) for c in configs for i in src.TRAIN_INSTRUMENTS]
    with concurrent.futures.ProcessPoolExecutor(min(len(jobs), os.cpu_count() or 1)) as pool:
        results = list(pool.map(run_fold, jobs))
    for config in configs:
        print("hidden %d, l2 %g, negative weight %g, gate at the %g%% of snaps; per hour of each "
              "instrument, transients at or above %.2f without | with the gate, and the share "
              "of snaps below it" % (config + (THRESHOLD,)))
        rows = [r for r in results if r[0] == config]
        for _, held, per_hour, ((free, free_missed), (gated, gated_missed)) in rows:
            print("  %-13s %6.0f transients/h  %7.1f | %5.1f /h   snaps below %.2f%% | %.2f%%" % (
                held, per_hour, free, gated, free_missed, gated_missed))
        print("  %-13s %6s               %7.1f | %5.1f /h" % (
            "mean", "", np.mean([r[3][0][0] for r in rows]), np.mean([r[3][1][0] for r in rows])))


if __name__ == "__main__":
    main()
