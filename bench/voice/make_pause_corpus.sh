#!/usr/bin/env bash
# Builds the pause corpus with espeak-ng: commands said with a pause inside, where a speaker
# stops to think: after the verb of each application command of apps.txt ("open" … "gimp"),
# and after the first word of each longer built-in or user phrase ("scroll" … "up"). Each half
# is spoken on its own and the two are joined by PAUSE seconds of quiet (default 1.0), at 48 kHz
# over a faint pink-noise floor (45 dB SNR), below the end-of-phrase loudness.
# Writes the WAV files and a manifest (path, tab, the whole command) into OUT.
#   bench/voice/make_pause_corpus.sh [-p PAUSE] OUT VOICE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pause=1.0
if [ "${1:-}" = "-p" ]; then
  pause=$2
  shift 2
fi
out=$1
shift
mkdir -p "$out"
manifest="$out/manifest.tsv"
: >"$manifest"

# Each split as "first half|second half".
splits=()
verbs=("open" "switch to" "close" "launch")
i=0
while IFS= read -r app; do
  [ -n "$app" ] || continue
  splits+=("${verbs[$((i % 4))]}|$app")
  i=$((i + 1))
done <"$here/apps.txt"
splits+=("scroll|up" "scroll|down" "never|mind" "close|tab" "new|tab")
while IFS= read -r phrase; do
  [ -n "$phrase" ] && splits+=("${phrase%% *}|${phrase#* }")
done <"$here/phrases.txt"

expected() {
  echo "$1" | tr 'A-Z' 'a-z' | sed -e 's/1password/one password/'
}

n=0
for voice in "$@"; do
  for split in "${splits[@]}"; do
    first=${split%%|*}
    rest=${split#*|}
    speed=$((150 + (n * 37) % 50))
    pitch=$((35 + (n * 53) % 40))
    base="$out/$(printf '%05d' "$n")"
    espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$base.a.wav" "$first"
    espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$base.b.wav" "$rest"
    sox -R "$base.a.wav" "$base.a48.wav" rate 48000 pad 0.5 "$pause"
    sox -R "$base.b.wav" "$base.b48.wav" rate 48000
    sox -R "$base.a48.wav" "$base.b48.wav" -c 1 -b 32 -e floating-point "$base.clean.wav" norm -6
    /usr/bin/python3 "$here/add_noise.py" "$base.clean.wav" "$base.wav" 45 "$n"
    rm -f "$base".a*.wav "$base".b*.wav "$base.clean.wav"
    printf '%s\t%s\n' "$base.wav" "$(expected "$first $rest")" >>"$manifest"
    n=$((n + 1))
  done
done
echo "$n recordings in $manifest"
