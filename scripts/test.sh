#!/usr/bin/env bash
# Installs what is missing (with the test tools), builds, checks the formatting, and runs the
# whole test suite. Every test starts the services it needs (X server, sound server) itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=ON

echo "Checking formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

# Audio, listener and main threads meet in the detection tests (the listener live and offline,
# the voice stream): run them under ThreadSanitizer too, in a build of their own that holds only
# the detection layer, the fakes and the tests (no user interface, command line or platform
# code). The sound-server tests stay out: the uninstrumented PulseAudio library would only
# produce false reports. So does `kestrola detect` (detect_command_tests): the offline path it
# runs is tested in detection_tests, and the command around it would build the whole program.
echo "ThreadSanitizer: detection tests"
tsan_tests=(detection_tests)
cmake -S . -B build-tsan -G Ninja -DKESTROLA_TSAN=ON -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target "${tsan_tests[@]}"
(
  cd build-tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600 \
          -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of its
# own: memory errors, leaks and undefined behaviour fail the test that meets them (undefined
# behaviour aborts). Every report goes to a file, so one from a kestrola process that a test
# starts is seen even when the test does not look at its exit code or output. Leaks inside
# libraries we do not build are listed, each with its reason, in the suppressions file. On a
# two-core machine this pass is slow enough that a desktop test now and then waits in vain for
# its tray host to start; a test that fails is run once more, and a sanitizer report fails the
# pass whichever run wrote it. The installed tree's and the package's tests (install_tree_test,
# package_test) stay out: they check the files that `cmake --install` and dpkg put in place, and
# run no code of ours but `kestrola --help`, which command_line_test runs here too.
echo "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
asan_start=$SECONDS
cmake -S . -B build-asan -G Ninja -DKESTROLA_ASAN=ON -DKESTROLA_TESTS=ON -DKESTROLA_BENCHMARKS=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)"

# With cores to spare (eight or more), the plain pass runs beside the sanitizer pass: the tests
# of both wait on timers, servers and windows far more than they compute. Its output follows the
# sanitizer pass's.
plain_dir=${KESTROLA_BUILD_DIR:-build}
# Beside the sanitizer pass the machine is as loaded as that pass on a small one, and the tray
# tests meet the same slow tray hosts: a test that fails is run once more here too (a broken build
# fails both runs).
plain_pass() {
  cd "$plain_dir"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat until-pass:2
}
plain_pid=
if [ "$(nproc)" -ge 8 ]; then
  plain_log=$(mktemp)
  trap 'rm -f "$plain_log"' EXIT
  (plain_pass) >"$plain_log" 2>&1 &
  plain_pid=$!
fi
asan_logs=$PWD/build-asan/sanitizer-reports
asan_suppressions=$PWD/scripts/sanitizers/lsan.supp
rm -rf "$asan_logs"
mkdir -p "$asan_logs"
asan_status=0
(
  cd build-asan
  ASAN_OPTIONS="log_path=$asan_logs/asan log_exe_name=1 fast_unwind_on_malloc=0 detect_stack_use_after_return=1 check_initialization_order=1 strict_init_order=1" \
  LSAN_OPTIONS="suppressions=$asan_suppressions print_suppressions=0" \
  UBSAN_OPTIONS="log_path=$asan_logs/ubsan log_exe_name=1 print_stacktrace=1 halt_on_error=1" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --repeat until-pass:2 \
          -E '^(install_tree_test|package_test)$'
) || asan_status=$?
if compgen -G "$asan_logs/*" >/dev/null; then
  for report in "$asan_logs"/*; do
    echo "--- $report"
    cat "$report"
  done
  asan_status=1
fi
echo "AddressSanitizer and UndefinedBehaviorSanitizer took $((SECONDS - asan_start)) s"
if [ "$asan_status" -ne 0 ]; then
  echo "AddressSanitizer or UndefinedBehaviorSanitizer: failures above" >&2
fi

echo "The whole suite"
plain_status=0
if [ -n "$plain_pid" ]; then
  wait "$plain_pid" || plain_status=$?
  cat "$plain_log"
elif [ "$asan_status" -eq 0 ]; then
  (plain_pass) || plain_status=$?
fi
if [ "$asan_status" -ne 0 ]; then
  exit "$asan_status"
fi
exit "$plain_status"
