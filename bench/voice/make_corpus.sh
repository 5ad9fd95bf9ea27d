#!/usr/bin/env bash
# Builds the voice benchmark's corpus with espeak-ng: every command (each application of apps.txt
# with two of the verbs in turn, the cancel phrases and the user phrases of phrases.txt) and every
# ordinary sentence of sentences.txt, in each given voice at varied speed and pitch, laid over the
# rooms of mix.py at 48 kHz (8 kHz for the band-limited condition). Party babble is four of the
# given voices saying ordinary sentences at once. Writes the WAV files and a manifest (path,
# expected command or nothing, end of the speech in seconds, condition) into OUT.
#   bench/voice/make_corpus.sh OUT VOICE...
# KESTROLA_VOICE_CONDITIONS (comma-separated, see mix.py) narrows the rooms.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out/clean"
clean="$out/clean/manifest.tsv"
: >"$clean"

commands=()
verbs=("open" "launch" "switch to" "close")
i=0
while IFS= read -r app; do
  [ -n "$app" ] || continue
  for k in 0 1; do
    verb=${verbs[$(((i + k * 2) % 4))]}
    commands+=("$verb $app")
  done
  i=$((i + 1))
done <"$here/apps.txt"
commands+=("cancel" "never mind")
while IFS= read -r phrase; do
  [ -n "$phrase" ] && commands+=("$phrase")
done <"$here/phrases.txt"

# The expected transcript: the words voice mode's grammar would give back (digits spoken as words).
expected() {
  echo "$1" | tr 'A-Z' 'a-z' | sed -e 's/1password/one password/'
}

n=0
speak() { # voice text expected
  local voice=$1 text=$2 want=$3
  local speed=$((150 + (n * 37) % 50)) pitch=$((35 + (n * 53) % 40))
  local base="$out/clean/$(printf '%05d' "$n").wav"
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$base" "$text"
  printf '%s\t%s\n' "$base" "$want" >>"$clean"
  n=$((n + 1))
}

for voice in "$@"; do
  for c in "${commands[@]}"; do
    speak "$voice" "$c" "$(expected "$c")"
  done
  while IFS= read -r s; do
    [ -n "$s" ] && speak "$voice" "$s" ""
  done <"$here/sentences.txt"
done

# Babble: each of up to four voices reads a run of sentences of its own, end to end.
babble=()
voices=("$@")
for ((v = 0; v < 4; v++)); do
  voice=${voices[$((v % ${#voices[@]}))]}
  text=$(sed -n "$((v * 20 + 1)),$((v * 20 + 20))p" "$here/sentences.txt" | tr '\n' ' ')
  espeak-ng -v "$voice" -s $((160 + v * 10)) -p $((30 + v * 15)) -w "$out/babble$v.wav" "$text"
  babble+=("$out/babble$v.wav")
done

conditions=()
if [ -n "${KESTROLA_VOICE_CONDITIONS:-}" ]; then
  conditions=(--conditions "$KESTROLA_VOICE_CONDITIONS")
fi
/usr/bin/python3 "$here/mix.py" "$clean" "$out" "${babble[@]}" "${conditions[@]}"
