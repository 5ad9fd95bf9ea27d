#!/usr/bin/env bash
# Peak memory of `kestrola transcribe` on a long recording: HOURS of 48 kHz stereo (quiet white
# noise, below the voice session's loudness threshold, with a spoken command every ten minutes),
# read off /usr/bin/time. A reader that streams the file stays flat whatever the length; one that
# holds the recording grows with it (about 1.4 GB an hour at this rate).
#   bench/transcribe_memory.sh [-H HOURS]... [path/to/kestrola]
#   -H  hours of audio to measure; may be repeated (default 6)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
hours=()
while getopts "H:h" opt; do
  case $opt in
    H) hours+=("$OPTARG") ;;
    *) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
((${#hours[@]})) || hours=(6)
kestrola=${1:-$here/../build/src/kestrola}
[[ -x $kestrola ]] || { echo "transcribe_memory.sh: $kestrola is not executable" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ten minutes: the phrase, then noise to the end of the segment.
espeak-ng -v en-us -w "$work/said.wav" "open the calculator"
sox "$work/said.wav" -r 48000 -c 2 "$work/said48.wav" norm -6 pad 1 0
sox -n -r 48000 -c 2 "$work/noise.wav" synth 600 whitenoise vol 0.002
sox -m "$work/said48.wav" "$work/noise.wav" -b 16 "$work/segment.wav" trim 0 600

measure() { # hours
  local file="$work/long.wav" seconds wall rss_kb wall_s phrases
  # WAV holds at most 4 GiB of data: six hours of 16-bit 48 kHz stereo (4.15 GB) still fits.
  sox "$work/segment.wav" "$file" repeat "$(awk -v h="$1" 'BEGIN { n = int(h * 6) - 1; print (n > 0 ? n : 0) }')"
  seconds=$(soxi -D "$file")
  # The settings and applications of an empty home: only the built-in phrases.
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" \
    /usr/bin/time -v "$kestrola" transcribe "$file" >"$work/out.jsonl" 2>"$work/time.txt"
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall_s=$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"$wall")
  phrases=$(grep -c '"text"' "$work/out.jsonl" || true)
  awk -v a="$seconds" -v w="$wall_s" -v m="$rss_kb" -v p="$phrases" 'BEGIN {
    printf "audio %.1f h (48 kHz stereo), wall %.1f s, %.0fx real time, peak RSS %.1f MB, %d phrases\n",
           a / 3600, w, (w > 0 ? a / w : 0), m / 1024, p }'
  rm -f "$file"
}
for h in "${hours[@]}"; do
  measure "$h"
done
