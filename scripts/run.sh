#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrola in the system tray. Arguments go to
# kestrola instead (for example `scripts/run.sh listen`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
KESTROLA_TESTS=OFF scripts/build.sh -DKESTROLA_TESTS=OFF -DKESTROLA_BENCHMARKS=OFF
exec build/src/kestrola "$@"
