#!/usr/bin/env bash
# Builds the detect path and the evaluation tools, then scores the held-out corpus beside the
# oracle. With --retrain, first regenerates the training corpus and the model weights.
#   tools/classifier/run-evaluation.sh [--retrain] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
retrain=0
if [[ "${1:-}" == "--retrain" ]]; then
  retrain=1
  shift
fi
build=${1:-$root/build-classifier}
work=${KESTROLA_CLASSIFIER_WORK:-/tmp/kestrola-classifier}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kestrola snap_oracle_detect snap_feature_dump -j"$(nproc)"
if ((retrain)); then
  rm -rf "$work/train" "$work/train-extra"
  /usr/bin/python3 "$here/train.py" --build "$build" --work "$work"
  cmake --build "$build" --target kestrola snap_oracle_detect snap_feature_dump -j"$(nproc)"
fi
/usr/bin/python3 "$here/evaluate.py" --build "$build" --corpus "$work/test"
