#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrola. Arguments go to kestrola.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
KESTROLA_TESTS=OFF scripts/build.sh -DKESTROLA_TESTS=OFF -DKESTROLA_BENCHMARKS=OFF
if (($# == 0)); then
  set -- listen
fi
exec build/src/kestrola "$@"
