#!/usr/bin/env bash
# Measures `kestrola detect` on 10 minutes of 48 kHz audio (a double snap every 10 s over quiet
# pink noise, then the same over continuous speech, where the classifier measures the most
# transients): times real time on one core and peak memory, read off /usr/bin/time.
#   bench/detect_path.sh [path/to/kestrola]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kestrola=${1:-$here/../build/src/kestrola}
kit="/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox "$kit/Fingersnap-Hard.wav" -r 48000 -c 1 "$work/snap.wav"
sox -n -r 48000 -c 1 "$work/gap.wav" trim 0 0.054
sox -n -r 48000 -c 1 "$work/lead.wav" trim 0 2
sox "$work/lead.wav" "$work/snap.wav" "$work/gap.wav" "$work/snap.wav" "$work/segment.wav" pad 0 7.454
sox "$work/segment.wav" "$work/long.wav" repeat 59
sox -n -r 48000 -c 1 "$work/noise.wav" synth 600 pinknoise vol 0.003
sox -m "$work/long.wav" "$work/noise.wav" "$work/ten-minutes.wav" trim 0 600

# Speech from espeak-ng, repeated to ten minutes and mixed under the snaps.
espeak-ng -v en-us -w "$work/said.wav" \
  "Could you open the calendar for next week. Peter picked a peck of pickled peppers. \
   Tick tock goes the clock on the wall. Twelve tiny tigers tapped at the door."
sox "$work/said.wav" -r 48000 -c 1 "$work/said48.wav" norm -12
said=$(soxi -D "$work/said48.wav")
sox "$work/said48.wav" "$work/speech.wav" repeat "$(awk -v s="$said" 'BEGIN { print int(600 / s) + 1 }')"
sox -m "$work/long.wav" "$work/speech.wav" "$work/ten-minutes-speech.wav" trim 0 600

measure() { # label file
  local seconds wall rss_kb wall_s gestures doubles
  seconds=$(soxi -D "$2")
  # One core, as the figure is quoted.
  /usr/bin/time -v taskset -c 0 "$kestrola" detect "$2" >"$work/out.jsonl" 2>"$work/time.txt"
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall_s=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"$wall")
  gestures=$(grep -c '"snaps"' "$work/out.jsonl" || true)
  doubles=$(grep -c '"snaps": 2' "$work/out.jsonl" || true)
  awk -v l="$1" -v a="$seconds" -v w="$wall_s" -v m="$rss_kb" -v g="$gestures" -v d="$doubles" 'BEGIN {
    printf "%s: audio %.1f s, wall %.3f s, %.0fx real time, peak RSS %.1f MB, %d gestures (%d double)\n",
           l, a, w, (w > 0 ? a / w : 0), m / 1024, g, d }'
}
measure "quiet" "$work/ten-minutes.wav"
measure "speech" "$work/ten-minutes-speech.wav"
