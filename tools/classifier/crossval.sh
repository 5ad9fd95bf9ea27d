#!/usr/bin/env bash
# Leave one take out: for each fold, fits the model without some of the snap takes
# (train.py --hold-out), builds the detect path with that fit and scores the split with it
# (run-evaluation.sh --weights). The report's per-take rows say how the takes the fit never
# heard fare; its per-hour rows, what the fit does on the split's held-out negatives.
#   tools/classifier/crossval.sh [--val] [--train "TRAIN.PY OPTIONS"] [FOLD…]
# A fold names the takes it leaves out, comma-separated: kit, freepats, synth:FAMILY, or
# "kit,freepats" (a fit on generated hands alone). Default: kit, freepats and kit,freepats.
# KESTROLA_JOBS caps the processes side by side (default: every core), KESTROLA_CLASSIFIER_BUILD
# names the build that measures the features (default: build-classifier).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
split=()
train=()
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --val) split=(--val) ;;
    --train) read -ra train <<<"$2"; shift ;;
    *) echo "usage: $0 [--val] [--train \"TRAIN.PY OPTIONS\"] [FOLD…]" >&2; exit 2 ;;
  esac
  shift
done
folds=("$@")
((${#folds[@]})) || folds=(kit freepats kit,freepats)
work=${KESTROLA_CLASSIFIER_WORK:-/tmp/kestrola-classifier}
python=/usr/bin/python3
jobs=${KESTROLA_JOBS:-$(nproc)}

# The features do not depend on the weights: one build measures them for every fold.
features=${KESTROLA_CLASSIFIER_BUILD:-$root/build-classifier}
cmake -S "$root" -B "$features" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$features" --target snap_feature_dump -j"$jobs"
mkdir -p "$work/folds"
for fold in "${folds[@]}"; do
  name=${fold//[:,]/-}
  echo "== fold: without $fold"
  "$python" "$here/train.py" --build "$features" --work "$work" --jobs "$jobs" --hold-out "$fold" \
    --out "$work/folds/$name.h" "${train[@]}"
  "$here/run-evaluation.sh" "${split[@]}" --weights "$work/folds/$name.h" "$work/folds/build-$name"
done
