#!/usr/bin/env bash
# Installs what is missing (with the test tools), builds, checks the formatting, and runs the
# whole test suite. Every test starts the services it needs (X server, sound server) itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=ON

echo "Checking formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
