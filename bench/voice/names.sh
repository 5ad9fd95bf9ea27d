#!/usr/bin/env bash
# Names said as people say them: commands naming applications whose names are acronyms or run
# together (OBS Studio, VLC, GIMP, KeePassXC, VirtualBox, HandBrake), spoken by espeak-ng both
# spelled and as words where people say either, at 48 kHz over pink noise at 20 dB SNR, and
# heard by voice_benchmark against those applications and the built-in commands.
#   bench/voice/names.sh [BUILD_DIR] [VOICE...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/apps.sh"
build=${1:-$here/../../build}
shift || true
voices=("$@")
if ((${#voices[@]} == 0)); then
  voices=(en-us en-gb en-gb-scotland en-gb-x-rp en-029)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
install_apps "$work" "OBS Studio" VLC GIMP KeePassXC VirtualBox HandBrake Calculator
# What is said, a tab, what it must be heard as.
said=(
  "open O B S studio	open obs studio"
  "switch to O B S studio	switch to obs studio"
  "open V L C	open vlc"
  "close G I M P	close gimp"
  "open gimp	open gimp"
  "open keep pass X C	open keepassxc"
  "switch to keep pass X C	switch to keepassxc"
  "launch virtual box	launch virtualbox"
  "open hand brake	open handbrake"
)
manifest="$work/corpus/manifest.tsv"
: >"$manifest"
n=0
for voice in "${voices[@]}"; do
  for line in "${said[@]}"; do
    text=${line%%	*}
    want=${line#*	}
    base="$work/corpus/$(printf '%05d' "$n")"
    espeak-ng -v "$voice" -s $((150 + (n * 37) % 50)) -p $((35 + (n * 53) % 40)) \
      -w "$base.raw.wav" "$text"
    sox -R "$base.raw.wav" -r 48000 -c 1 -b 32 -e floating-point "$base.clean.wav" pad 0.5 0 norm -6
    /usr/bin/python3 "$here/add_noise.py" "$base.clean.wav" "$base.wav" 20 "$n"
    rm -f "$base.raw.wav" "$base.clean.wav"
    printf '%s\t%s\n' "$base.wav" "$want" >>"$manifest"
    n=$((n + 1))
  done
done
XDG_DATA_DIRS="$work/share" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  "$build/bench/voice_benchmark" "$manifest" --scores
