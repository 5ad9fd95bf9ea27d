#!/usr/bin/env bash
# Configures and builds Kestrola in build/ (or $KESTROLA_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KESTROLA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
