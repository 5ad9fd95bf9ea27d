#!/usr/bin/env bash
# Installs what is missing (with the test tools), builds, checks the formatting, and runs the
# whole test suite. Every test starts the services it needs (X server, sound server) itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=ON

echo "Checking formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

# Audio, listener and main threads meet in the detection tests: run them under ThreadSanitizer
# too, in a build of their own with nothing else (the sound-server tests stay out: the
# uninstrumented PulseAudio library would only produce false reports).
echo "ThreadSanitizer: detection tests"
tsan_tests=(detection_tests detect_command_tests)
cmake -S . -B build-tsan -G Ninja -DKESTROLA_TSAN=ON -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"
(
  cd build-tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
          -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
)

echo "The whole suite"
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
