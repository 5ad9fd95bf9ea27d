#!/usr/bin/env bash
# Installs the Debian 12 packages Kestrola needs to build, run and test.
# Idempotent: only packages that are missing are installed, and they are named first.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also what the test suite and benchmarks need
#   scripts/install-deps.sh --package  also what building the Debian package needs
#   scripts/install-deps.sh --tools  also what the classifier's corpus tools need
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qcoro-qt6-dev
  libpulse-dev libsndfile1-dev libsoxr-dev libkissfft-dev
  libx11-dev libxtst-dev libxcb1-dev libxcb-ewmh-dev libx11-xcb-dev libxcb-xtest0-dev libglib2.0-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx libespeak-ng-dev
  # The speech front end: noise suppression and voice activity detection.
  libwebrtc-audio-processing-dev
  libxcb-res0-dev
  # The desktop's portal over D-Bus (its colour scheme), and the portal's platform theme, through
  # which file choosers are the desktop's own.
  libqt6dbus6 qt6-xdgdesktopportal-platformtheme
  # Keys and windows on Wayland: the client library, its protocol generator and the protocols
  # it reads, the keymap; Qt's own windows on a Wayland session.
  libwayland-dev wayland-protocols libxkbcommon-dev qt6-wayland
  # A compiler cache: builds of another clone or an earlier commit are reused (CMakeLists.txt).
  ccache
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang-format
  xvfb xauth openbox xdotool x11-utils x11-apps xterm tint2 imagemagick
  pulseaudio pulseaudio-utils sox espeak-ng alsa-utils hydrogen-drumkits freepats python3-numpy
  qt6-qpa-plugins libqt6svg6 dbus
  # The layer order's check (scripts/check-layers.py, the layers tests).
  python3
  # The installed files and the package: validators, lintian, manual pages, GIO's launcher.
  appstream desktop-file-utils lintian man-db bsdextrautils libglib2.0-bin
  # Trays of both kinds: XEmbed (tint2, trayer) and a StatusNotifierItem host (xfce4-panel).
  trayer xfce4-panel
  # Headless Wayland compositors: sway (wlroots) and weston (no virtual keyboard), a client that
  # prints the keys it receives, and screenshots of sway.
  sway weston wev grim
)
# scripts/package.sh: CPack reads the program's library dependencies with dpkg-shlibdeps.
package_packages=(dpkg-dev file)

# The corpus tools fetch their recordings themselves (apt-get download); they render the
# soundfont's percussion with fluidsynth.
tools_packages=(fluidsynth zstd libopenblas0-pthread)

wanted=("${build_packages[@]}")
case "${1:-}" in
  --test) wanted+=("${test_packages[@]}" "${package_packages[@]}") ;;
  --package) wanted+=("${package_packages[@]}") ;;
  --tools) wanted+=("${test_packages[@]}" "${package_packages[@]}" "${tools_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "All required packages are installed."
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if ((EUID != 0)); then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
