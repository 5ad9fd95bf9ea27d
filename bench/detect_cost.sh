#!/usr/bin/env bash
# What `kestrola detect` costs against merely reading the same file (bench/read_floor: libsndfile,
# float, 1024-frame blocks), both timed in the same run on 10 minutes of 48 kHz mono of four
# kinds: a quiet room, pink noise, continuous speech (espeak-ng's plain voices) and music (drum
# kit hits under synthesised plucked chords), each with a double snap every 10 s. Every command
# runs on one core (taskset -c 0) and on two (taskset -c 0,1), ROUNDS times in turn with the
# others; the median wall time of each is printed with the ratio detect / floor, and the median
# CPU time (user + system), which other load on the machine moves less.
#   bench/detect_cost.sh [-r ROUNDS] [-k path/to/kestrola] [-f path/to/read_floor] [-s SECONDS]
#   -r  rounds (default 7)
#   -k  the kestrola to measure (default build/src/kestrola); repeat it to compare builds
#   -f  the read floor program (default build/bench/read_floor)
#   -s  seconds of audio per kind (default 600)
#   -o  keep the generated recordings in this folder (made again only if missing)
#   -c  the first core to use instead of 0 (two cores: it and the next)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=7
kestrolas=()
floor=$here/../build/bench/read_floor
seconds=600
keep=""
core=0
while getopts "r:k:f:s:o:c:h" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    k) kestrolas+=("$OPTARG") ;;
    f) floor=$OPTARG ;;
    s) seconds=$OPTARG ;;
    o) keep=$OPTARG ;;
    c) core=$OPTARG ;;
    *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
((${#kestrolas[@]})) || kestrolas=("$here/../build/src/kestrola")
for program in "${kestrolas[@]}" "$floor"; do
  [[ -x $program ]] || { echo "detect_cost.sh: $program is not executable" >&2; exit 2; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=${keep:-$scratch}
mkdir -p "$work"
kits=/usr/share/hydrogen/data/drumkits
hand="$kits/Gimme A Hand 1.0"
rate=48000
export SOX_OPTS=-V1 # no warnings about pads on the short drum hits

# A double snap every 10 s, silent between.
make_snaps() {
  sox "$hand/Fingersnap-Hard.wav" -r $rate -c 1 "$scratch/snap.wav"
  sox -n -r $rate -c 1 "$scratch/gap.wav" trim 0 0.054
  sox -n -r $rate -c 1 "$scratch/lead.wav" trim 0 2
  sox "$scratch/lead.wav" "$scratch/snap.wav" "$scratch/gap.wav" "$scratch/snap.wav" \
    "$scratch/segment.wav" pad 0 7.454
  sox "$scratch/segment.wav" "$scratch/snaps.wav" repeat $((seconds / 10))
}
# Repeats a sound to the length and mixes the snaps over it.
fill() { # source.wav out.wav
  local length
  length=$(soxi -D "$1")
  sox "$1" "$scratch/long.wav" repeat "$(awk -v s="$length" -v t="$seconds" 'BEGIN { print int(t / s) + 1 }')"
  sox -m "$scratch/snaps.wav" "$scratch/long.wav" -r $rate -c 1 -b 16 "$2" trim 0 "$seconds"
}
make_quiet() {
  sox -n -r $rate -c 1 "$scratch/bed.wav" synth 60 brownnoise vol 0.0008 : synth 60 pinknoise vol 0.0003
  fill "$scratch/bed.wav" "$1"
}
make_noise() {
  sox -n -r $rate -c 1 "$scratch/bed.wav" synth 60 pinknoise vol 0.05
  fill "$scratch/bed.wav" "$1"
}
make_speech() {
  local voices=(en-us en-gb en-gb-scotland en-029 en-gb-x-rp en-gb-x-gbclan) parts=() i=0 v
  local lines=(
    "Could you open the calendar for next week, and then send the notes to everyone on the list."
    "Peter picked a peck of pickled peppers, and the peppers were packed in a paper bag."
    "Tick tock goes the clock on the wall while the kettle starts to sing in the kitchen."
    "Twelve tiny tigers tapped at the door, then they sat on the stairs and started to talk."
    "The quick brown fox jumps over the lazy dog, which keeps on sleeping in the sun."
    "Please stop the music, close the window, and tell me what the weather will be tomorrow.")
  for v in "${voices[@]}"; do
    espeak-ng -v "$v" -s $((150 + 10 * i)) -w "$scratch/said$i.wav" "${lines[$i]} ${lines[$(((i + 1) % 6))]}"
    sox "$scratch/said$i.wav" -r $rate -c 1 "$scratch/said$i-48.wav" norm -12 silence -l 1 0.05 -50d -1 0.15 -50d
    parts+=("$scratch/said$i-48.wav")
    i=$((i + 1))
  done
  sox "${parts[@]}" "$scratch/bed.wav"
  fill "$scratch/bed.wav" "$1"
}
make_music() {
  local kit="$kits/The Black Pearl 1.0" beat f
  # A bar of eighths: kick, ride, snare, ride … over plucked chords, at 120 beats a minute.
  local hits=("$kit/PearlKick-Med.wav" "$kit/PearlSnare-Med.wav" "$kit/PaisteRide-Soft.wav")
  for beat in 0 1 2 3 4 5 6 7; do
    case $beat in 0|4) f=${hits[0]} ;; 2|6) f=${hits[1]} ;; *) f=${hits[2]} ;; esac
    sox "$f" -r $rate -c 1 "$scratch/hit$beat.wav" pad 0 1 trim 0 0.25
  done
  sox "$scratch"/hit{0,1,2,3,4,5,6,7}.wav "$scratch/drums.wav" repeat 3
  sox -n -r $rate -c 1 "$scratch/chords.wav" \
    synth 2 pluck C3 pluck E3 pluck G3 : synth 2 pluck A2 pluck C3 pluck E3 : \
    synth 2 pluck F2 pluck A2 pluck C3 : synth 2 pluck G2 pluck B2 pluck D3 vol 0.5
  sox -m -v 0.6 "$scratch/drums.wav" -v 0.5 "$scratch/chords.wav" "$scratch/bed.wav" norm -6
  fill "$scratch/bed.wav" "$1"
}

kinds=(quiet noise speech music)
labels=("quiet room" "pink noise" "speech" "music")
[[ -e $work/snaps-made ]] || { make_snaps; touch "$work/snaps-made"; }
for kind in "${kinds[@]}"; do
  [[ -s $work/$kind.wav ]] || { [[ -e $scratch/snaps.wav ]] || make_snaps; "make_$kind" "$work/$kind.wav"; }
done

# "wall cpu" seconds of one run, from the shell's own clock (user + system time for cpu); its
# output goes to $scratch/out.
timed() { # cores command...
  local cores=$1 TIMEFORMAT='%3R %3U %3S' t
  shift
  t=$({ time taskset -c "$cores" "$@" >"$scratch/out" 2>"$scratch/err"; } 2>&1) || {
    echo "detect_cost.sh: '$*' failed:" >&2
    cat "$scratch/err" >&2
    exit 1
  }
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "read floor: $floor"
for k in "${!kestrolas[@]}"; do echo "kestrola #$k: ${kestrolas[$k]}"; done
echo "$seconds s of ${rate} Hz mono per kind; median of $rounds rounds, each command in turn"
column() { tr ' ' '\n' | grep . | awk -v c="$1" -F: '{ print $c }' | median; }
for cores in "$core" "$core,$((core + 1))"; do
  ncores=$(awk -F, '{ print NF }' <<<"$cores")
  echo "taskset -c $cores ($ncores core$( ((ncores > 1)) && echo s)):"
  for i in "${!kinds[@]}"; do
    file=$work/${kinds[$i]}.wav
    # Once each first, so every timed run finds the file in the page cache.
    timed "$cores" "$floor" "$file" >/dev/null
    declare -A times=()
    for _ in $(seq "$rounds"); do
      times[floor]+="$(timed "$cores" "$floor" "$file" | tr ' ' :) "
      for k in "${!kestrolas[@]}"; do
        times[$k]+="$(timed "$cores" "${kestrolas[$k]}" detect --generic "$file" | tr ' ' :) "
        gestures[$k]=$(grep -c '"snaps"' "$scratch/out" || true)
      done
    done
    f=$(column 1 <<<"${times[floor]}")
    fc=$(column 2 <<<"${times[floor]}")
    line=$(printf "  %-11s floor %.3f s (cpu %.3f)" "${labels[$i]}:" "$f" "$fc")
    for k in "${!kestrolas[@]}"; do
      d=$(column 1 <<<"${times[$k]}")
      dc=$(column 2 <<<"${times[$k]}")
      line+=$(awk -v d="$d" -v f="$f" -v dc="$dc" -v fc="$fc" -v k="$k" -v n="${#kestrolas[@]}" \
        -v g="${gestures[$k]}" 'BEGIN {
        printf " | %sdetect %.3f s, %.2fx the floor (cpu %.3f, %.2fx), %d gestures",
               (n > 1 ? "#" k " " : ""), d, d / f, dc, (fc > 0 ? dc / fc : 0), g }')
    done
    echo "$line"
    unset times
  done
done
