#!/usr/bin/env bash
# Builds the detect path and the evaluation tools, then scores the held-out corpus and five more
# hours per category of held-out negative-only audio beside the oracle. With --retrain, first
# regenerates the training corpus and the model weights. With --val, scores the validation split
# instead (the one the training settings are chosen on). With --weights, builds with another
# fit's weights header (crossval.sh's folds) in place of the committed one.
#   tools/classifier/run-evaluation.sh [--retrain] [--val] [--weights HEADER] [BUILD_DIR]
# KESTROLA_JOBS caps the processes side by side (default: every core); KESTROLA_NEGATIVE_PARTS
# sets how many parts of negative-only audio are scored (default: 6).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
retrain=0
split=test
weights=
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --retrain) retrain=1 ;;
    --val) split=val ;;
    --weights) weights=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--retrain] [--val] [--weights HEADER] [BUILD_DIR]" >&2; exit 2 ;;
  esac
  shift
done
build=${1:-$root/build-classifier}
work=${KESTROLA_CLASSIFIER_WORK:-/tmp/kestrola-classifier}
python=/usr/bin/python3
jobs=${KESTROLA_JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTROLA_SNAP_WEIGHTS="$weights" >/dev/null
cmake --build "$build" --target kestrola snap_oracle_detect snap_feature_dump -j"$jobs"
if ((retrain)); then
  rm -rf "$work/train" "$work/train-extra" "$work/train-snaps" "$work/train-speech" \
    "$work/train-hits"
  "$python" "$here/train.py" --build "$build" --work "$work" --jobs "$jobs"
  cmake --build "$build" --target kestrola snap_oracle_detect snap_feature_dump -j"$jobs"
fi

# The clips with snaps (and an hour per category of negatives), then the long negative-only
# corpus in six parts made side by side, fifty minutes per category each.
if [[ $split == test ]]; then seed=4 first=500; else seed=3 first=200; fi
parts=${KESTROLA_NEGATIVE_PARTS:-6}
pids=()
if [[ ! -f "$work/$split/truth.jsonl" ]]; then
  "$python" "$here/make_corpus.py" --split "$split" --seed "$seed" --clips 800 \
    --negative-minutes 60 --out "$work/$split" &
  pids+=($!)
fi
corpora=(--corpus "$work/$split")
for ((i = 0; i < parts; i++)); do
  part="$work/$split-negatives/part-$i"
  corpora+=(--corpus "$part")
  if [[ ! -f "$part/truth.jsonl" ]]; then
    "$python" "$here/make_corpus.py" --split "$split" --seed $((first + i)) --clips 0 \
      --negative-minutes 50 --out "$part" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$python" "$here/evaluate.py" --build "$build" --jobs "$jobs" "${corpora[@]}"
