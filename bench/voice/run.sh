#!/usr/bin/env bash
# The voice benchmark: builds a corpus with espeak-ng (make_corpus.sh: commands and ordinary
# sentences in the given voices over quiet, pink noise and party babble at 15-25 dB SNR, a drum
# and a synth loop 10 dB under the voice, 8 kHz input, and exact zeros against a noise floor
# before the phrase), installs the applications of apps.txt into a temporary XDG folder, and runs
# voice_benchmark over it with the phrases of phrases.txt as the user's commands, one process per
# room side by side. Prints per room: commands right, ordinary sentences accepted, how long
# after the speech the phrase ended; then speed and memory. Last, a minute of ordinary speech
# without pauses between the sentences goes through `kestrola transcribe`, and every command it
# gives is printed.
#   bench/voice/run.sh [BUILD_DIR] [VOICE...] [-- BENCHMARK_OPTION...]
# Voices default to the held-out plain voices (en-gb-x-gbclan, en-gb-x-gbcwmd); the settings
# were chosen on en-us, en-gb, en-gb-scotland, en-gb-x-rp and en-029.
# KESTROLA_VOICE_CONDITIONS narrows the rooms (see mix.py); `-- --no-loop --coverage 0` gives
# the grammar-alone ceiling.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/apps.sh"
build=${1:-$here/../../build}
shift || true
voices=()
while (($#)) && [ "$1" != "--" ]; do
  voices+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
options=("$@")
if ((${#voices[@]} == 0)); then
  voices=(en-gb-x-gbclan en-gb-x-gbcwmd)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t apps <"$here/apps.txt"
install_apps "$work" "${apps[@]}"

"$here/make_corpus.sh" "$work/corpus" "${voices[@]}"

phrases=()
while IFS= read -r p; do
  [ -n "$p" ] && phrases+=(--phrase "$p")
done <"$here/phrases.txt"
export XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config"
conditions=$(cut -f4 "$work/corpus/manifest.tsv" | awk '!seen[$0]++')
pids=()
for c in $conditions; do
  awk -F'\t' -v c="$c" '$4 == c' "$work/corpus/manifest.tsv" >"$work/$c.tsv"
  "$build/bench/voice_benchmark" "$work/$c.tsv" "${phrases[@]}" "${options[@]}" >"$work/$c.out" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
for c in $conditions; do grep -v '^commands recognised' "$work/$c.out" | grep -v '^recordings\|^real-time' || true; done
for c in $conditions; do grep '^real-time' "$work/$c.out" | sed "s/^/$c: /"; done

# A minute of ordinary speech, each sentence straight after the one before, in each voice.
if [ -z "${KESTROLA_VOICE_CONDITIONS:-}" ]; then
  for voice in "${voices[@]}"; do
    text=$(sed -n '21,60p' "$here/sentences.txt" | tr '\n' ' ')
    espeak-ng -v "$voice" -s 170 -g 2 -w "$work/talk.wav" "$text"
    sox "$work/talk.wav" -r 48000 "$work/talk48.wav" trim 0 60
    commands=$(HOME="$work/home" "$build/src/kestrola" transcribe "$work/talk48.wav" |
      grep -v '"text":""' || true)
    echo "a minute of ordinary speech ($voice): $(printf '%s' "$commands" | grep -c . || true) commands ${commands:+: $commands}"
  done
fi
