#!/usr/bin/env bash
# Builds the voice benchmark's corpus with espeak-ng: every command (each application of apps.txt
# with two of the verbs in turn, the cancel phrases and the user phrases of phrases.txt) and every
# ordinary sentence of sentences.txt, in each given voice, at 48 kHz over pink noise at 20 dB SNR.
# Writes the WAV files and a manifest (path, tab, expected command or nothing) into OUT.
#   bench/voice/make_corpus.sh OUT VOICE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out"
manifest="$out/manifest.tsv"
: >"$manifest"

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
  local base="$out/$(printf '%05d' "$n")"
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$base.raw.wav" "$text"
  # Half a second of room before the speech, 48 kHz mono like a microphone.
  sox "$base.raw.wav" -r 48000 -c 1 -b 32 -e floating-point "$base.clean.wav" pad 0.5 0 norm -6
  /usr/bin/python3 "$here/add_noise.py" "$base.clean.wav" "$base.wav" 20 "$n"
  rm -f "$base.raw.wav" "$base.clean.wav"
  printf '%s\t%s\n' "$base.wav" "$want" >>"$manifest"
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
echo "$n recordings in $manifest"
