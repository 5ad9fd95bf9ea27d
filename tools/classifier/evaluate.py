#!/usr/bin/python3
"""Scores `kestrola detect` against the ground truth of a corpus, beside the oracle (the same
listener path with a classifier that scores 1.0 exactly on windows holding a true snap).

  evaluate.py --build BUILD_DIR [--corpus DIR]… [--threshold 0.35] [--jobs N]

Makes the held-out corpus (make_corpus.py --split test) unless DIR already holds one; several
--corpus options are scored as one (the snap clips and a long negative-only corpus). Reports
gestures with the right count, miscounted and missed (overall and per background), false
gestures on snap clips and per hour of negative-only audio, latency (report time − last snap),
CPU speed of the detect path, and how often the oracle's transient search leaves a snap
without a transient of its own.
"""

import argparse
import concurrent.futures
import json
import os
import resource
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT_WITHIN = 1.5  # s after a gesture's last snap that its report may come


def run(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def judge(truth, reports):
    """Per gesture: ("right"|"miscounted"|"missed", latency or None); and the false reports."""
    gestures = truth["gestures"]
    outcome = [None] * len(gestures)
    false = 0
    for r in (r for r in reports if "snaps" in r):
        for i, g in enumerate(gestures):
            if g[0] <= r["time"] <= g[-1] + REPORT_WITHIN:
                if outcome[i] is None:
                    outcome[i] = ("right" if r["snaps"] == len(g) else "miscounted",
                                  r["time"] - g[-1])
                else:
                    false += 1
                break
        else:
            false += 1
    return [o or ("missed", None) for o in outcome], false


def summarise(name, truths, results):
    rows = {}
    latencies = []
    false_on_clips = 0
    negative_false = {}
    negative_seconds = {}
    for t, reports in zip(truths, results):
        if t["kind"] == "snaps":
            outcomes, false = judge(t, reports)
            false_on_clips += false
            groups = ("all", t["background"], "take " + t.get("take", "kit"),
                      "%g kHz" % (t["rate"] / 1000))
            for group in groups:
                row = rows.setdefault(group, {"right": 0, "miscounted": 0, "missed": 0})
                for kind, _ in outcomes:
                    row[kind] += 1
            latencies += [lat for kind, lat in outcomes if lat is not None and kind == "right"]
        else:
            c = t["category"]
            negative_false[c] = negative_false.get(c, 0) + sum(1 for r in reports if "snaps" in r)
            negative_seconds[c] = negative_seconds.get(c, 0) + t["seconds"]
    return {"name": name, "rows": rows, "false_on_clips": false_on_clips,
            "latency_p50": float(np.percentile(latencies, 50)) if latencies else None,
            "latency_p95": float(np.percentile(latencies, 95)) if latencies else None,
            "negative": {c: (negative_false[c], negative_seconds[c] / 3600) for c in negative_false}}


def onset_limits(truths, oracle_results):
    """Snaps after the first of a gesture that got no onset, by gap and by level."""
    by_gap, by_level = {}, {}
    for t, reports in zip(truths, oracle_results):
        if t["kind"] != "snaps":
            continue
        onsets = [r["onset"] for r in reports if "onset" in r]
        for g, levels in zip(t["gestures"], t.get("levels") or [[0.0] * len(g) for g in t["gestures"]]):
            for k in range(1, len(g)):
                seen = any(g[k] - 0.04 <= o <= g[k] + 0.02 for o in onsets)
                gap = g[k] - g[k - 1]
                gap_key = "%.2f-%.2f s" % ((0.18, 0.25) if gap < 0.25 else (0.25, 0.32) if gap < 0.32 else (0.32, 0.40))
                louder = levels[k - 1] - levels[k]
                level_key = ("previous louder by >6 dB" if louder > 6 else
                             "previous louder by 0-6 dB" if louder > 0 else "previous not louder")
                for table, key in ((by_gap, gap_key), (by_level, level_key)):
                    missed, total = table.get(key, (0, 0))
                    table[key] = (missed + (not seen), total + 1)
    return by_gap, by_level


def print_report(ours, oracle, speed, limits, threshold):
    print("threshold %.2f; ours | oracle" % threshold)
    by_background = ["all", "quiet", "noise", "speech", "other"]
    takes = sorted(g for g in ours["rows"] if g.startswith("take "))
    rates = sorted((g for g in ours["rows"] if g.endswith(" kHz")), key=lambda g: float(g[:-4]))
    for bg in by_background + takes + rates:
        a, b = ours["rows"].get(bg), oracle["rows"].get(bg)
        if not a:
            continue
        n = sum(a.values())
        print("  %-18s %4d gestures: right %5.1f%% | %5.1f%%   miscounted %5.1f%% | %5.1f%%   "
              "missed %5.1f%% | %5.1f%%" % (bg, n, 100 * a["right"] / n, 100 * b["right"] / n,
                                            100 * a["miscounted"] / n, 100 * b["miscounted"] / n,
                                            100 * a["missed"] / n, 100 * b["missed"] / n))
    print("  false gestures on snap clips: %d | %d" % (ours["false_on_clips"], oracle["false_on_clips"]))
    for c, (count, hours) in sorted(ours["negative"].items()):
        oc = oracle["negative"][c][0]
        print("  false gestures per hour, %-10s (%.1f h): %.2f | %.2f" % (c, hours, count / hours, oc / hours))
    total = sum(v[0] for v in ours["negative"].values())
    hours = sum(v[1] for v in ours["negative"].values())
    print("  false gestures per hour, all negatives (%.1f h): %.2f | %.2f" % (
        hours, total / hours, sum(v[0] for v in oracle["negative"].values()) / hours))
    if ours["latency_p50"] is not None and oracle["latency_p50"] is not None:
        print("  latency p50 %.3f s | %.3f s, p95 %.3f s | %.3f s" % (
            ours["latency_p50"], oracle["latency_p50"], ours["latency_p95"],
            oracle["latency_p95"]))
    print("  detect path: %.0f× real time per core (%.0f s of audio, %.1f s CPU, process start "
          "and file decoding included)" % speed)
    print("onsets (the oracle's transient search): snaps after the first of a gesture with none "
          "(missed/total)")
    for table in limits:
        for key in sorted(table):
            missed, total = table[key]
            print("  %-26s %4d/%4d  %5.1f%%" % (key, missed, total, 100 * missed / max(total, 1)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--corpus", action="append")
    p.add_argument("--threshold", type=float, default=0.35)
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args()
    corpora = a.corpus or ["/tmp/kestrola-classifier/test"]
    if not os.path.exists(os.path.join(corpora[0], "truth.jsonl")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), "--split", "test",
                        "--seed", "4", "--out", corpora[0], "--clips", "400",
                        "--negative-minutes", "60"],
                       check=True)
    truths = []
    for corpus in corpora:
        for line in open(os.path.join(corpus, "truth.jsonl")):
            t = json.loads(line)
            t["path"] = os.path.join(corpus, t["file"])
            truths.append(t)
    kestrola = os.path.join(a.build, "src", "kestrola")
    oracle_bin = os.path.join(a.build, "bench", "classifier", "snap_oracle_detect")
    path = lambda t: t["path"]
    threshold = "%g" % a.threshold

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        before = children_cpu()
        # The generic model, whatever profile the user running this may have taught.
        ours = list(pool.map(lambda t: run([kestrola, "detect", "--generic", "--threshold",
                                            threshold, path(t)]),
                             truths))
        cpu = children_cpu() - before
        oracle = list(pool.map(lambda t: run(
            [oracle_bin, "--threshold", threshold, "--onsets", "--truth",
             ",".join(str(s) for g in t.get("gestures", []) for s in g), path(t)]), truths))
    audio = sum(t.get("seconds") or (t["gestures"][-1][-1] + 1.2) for t in truths)
    print_report(summarise("ours", truths, ours), summarise("oracle", truths, oracle),
                 (audio / cpu, audio, cpu), onset_limits(truths, oracle), a.threshold)


if __name__ == "__main__":
    main()
