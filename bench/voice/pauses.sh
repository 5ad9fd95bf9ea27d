#!/usr/bin/env bash
# The pause benchmark: commands said with a pause inside them (make_pause_corpus.sh), each
# heard through a whole voice session as voice mode hears it, against the applications of
# apps.txt and the user phrases of phrases.txt. Prints how many come out right, how many are
# rejected, and every wrong action.
#   bench/voice/pauses.sh [-p PAUSE] [BUILD_DIR] [VOICE...]
# Voices default to espeak-ng's plain English ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/apps.sh"
pause=1.0
if [ "${1:-}" = "-p" ]; then
  pause=$2
  shift 2
fi
build=${1:-$here/../../build}
shift || true
voices=("$@")
if ((${#voices[@]} == 0)); then
  voices=(en-us en-gb en-gb-scotland en-gb-x-rp en-029)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t apps <"$here/apps.txt"
install_apps "$work" "${apps[@]}"

"$here/make_pause_corpus.sh" -p "$pause" "$work/corpus" "${voices[@]}"

phrases=()
while IFS= read -r p; do
  [ -n "$p" ] && phrases+=(--phrase "$p")
done <"$here/phrases.txt"
XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  "$build/bench/voice_benchmark" "$work/corpus/manifest.tsv" --session "${phrases[@]}"
