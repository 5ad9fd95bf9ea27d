#!/usr/bin/env bash
# Start-up of `kestrola detect` on a 1-second recording (48 kHz mono, one double snap) against
# the read floor (bench/read_floor) on the same file: the median wall time of RUNS runs of each,
# in turn, on one core, and how many shared libraries each loads (ldd).
#   bench/detect_startup.sh [-n RUNS] [-k path/to/kestrola]... [-f path/to/read_floor] [-c CORE]
set -euo pipefail
export SOX_OPTS=-V1
here=$(cd "$(dirname "$0")" && pwd)
runs=41
kestrolas=()
floor=$here/../build/bench/read_floor
core=0
while getopts "n:k:f:c:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    k) kestrolas+=("$OPTARG") ;;
    f) floor=$OPTARG ;;
    c) core=$OPTARG ;;
    *) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
((${#kestrolas[@]})) || kestrolas=("$here/../build/src/kestrola")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hand="/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0"
sox "$hand/Fingersnap-Hard.wav" -r 48000 -c 1 "$work/snap.wav"
sox -n -r 48000 -c 1 "$work/lead.wav" trim 0 0.2
sox -n -r 48000 -c 1 "$work/gap.wav" trim 0 0.1
sox "$work/lead.wav" "$work/snap.wav" "$work/gap.wav" "$work/snap.wav" "$work/second.wav" pad 0 1 trim 0 1

# Wall milliseconds of one run on the core.
timed() {
  local t0 t1
  t0=$EPOCHREALTIME
  taskset -c "$core" "$@" >/dev/null 2>"$work/err" || { echo "detect_startup.sh: '$*' failed:" >&2; cat "$work/err" >&2; exit 1; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
libraries() { ldd "$1" | grep -c '=>\|ld-linux' || true; }

timed "$floor" "$work/second.wav" >/dev/null
for k in "${kestrolas[@]}"; do timed "$k" detect --generic "$work/second.wav" >/dev/null; done
declare -A times=()
for _ in $(seq "$runs"); do
  times[floor]+="$(timed "$floor" "$work/second.wav") "
  for i in "${!kestrolas[@]}"; do
    times[$i]+="$(timed "${kestrolas[$i]}" detect --generic "$work/second.wav") "
  done
done
printf "read floor:      %6.2f ms, %3d shared libraries  (%s)\n" \
  "$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)" "$(libraries "$floor")" "$floor"
for i in "${!kestrolas[@]}"; do
  printf "kestrola detect: %6.2f ms, %3d shared libraries  (%s)\n" \
    "$(tr ' ' '\n' <<<"${times[$i]}" | grep . | median)" "$(libraries "${kestrolas[$i]}")" "${kestrolas[$i]}"
done
echo "(median of $runs runs each, taskset -c $core, a 1-second 48 kHz mono recording)"
