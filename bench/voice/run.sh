#!/usr/bin/env bash
# The voice benchmark: builds a corpus with espeak-ng (commands and ordinary sentences in the
# given voices, 48 kHz, pink noise at 20 dB SNR), installs the applications of apps.txt into a
# temporary XDG folder, and runs voice_benchmark over it with the phrases of phrases.txt as the
# user's commands. Prints accuracy, false accepts, real-time factor, answer time and memory.
#   bench/voice/run.sh [BUILD_DIR] [VOICE...]
# Voices default to espeak-ng's plain English ones the recogniser was tuned on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
shift || true
voices=("$@")
if ((${#voices[@]} == 0)); then
  voices=(en-us en-gb en-gb-scotland en-gb-x-rp en-029)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/share/applications" "$work/home" "$work/config"
while IFS= read -r name; do
  [ -n "$name" ] || continue
  file="$work/share/applications/$(echo "$name" | tr -d ' ' | tr 'A-Z' 'a-z').desktop"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true\n' "$name" >"$file"
done <"$here/apps.txt"

"$here/make_corpus.sh" "$work/corpus" "${voices[@]}"

phrases=()
while IFS= read -r p; do
  [ -n "$p" ] && phrases+=(--phrase "$p")
done <"$here/phrases.txt"
XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  "$build/bench/voice_benchmark" "$work/corpus/manifest.tsv" "${phrases[@]}"
