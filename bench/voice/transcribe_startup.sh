#!/usr/bin/env bash
# Start-up of `kestrola transcribe`: the wall time of transcribing a tenth of a second of silence
# (nothing to decode: the time is loading the model, building the grammar of the installed
# applications and the user's commands, and reading the file), beside the program's own start
# (`kestrola --help`) in the same run. Median and best of ROUNDS runs each.
#   bench/voice/transcribe_startup.sh [-n ROUNDS] [path/to/kestrola]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=30
if [ "${1:-}" = "-n" ]; then
  rounds=$2
  shift 2
fi
kestrola=${1:-$here/../../build/src/kestrola}
[[ -x $kestrola ]] || { echo "transcribe_startup.sh: $kestrola is not executable" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 1 -b 16 "$work/silence.wav" trim 0 0.1
/usr/bin/python3 - "$kestrola" "$work/silence.wav" "$rounds" <<'PY'
import statistics, subprocess, sys, time
kestrola, silence, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
def timed(args):
    runs = []
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([kestrola] + args, check=True, stdout=subprocess.DEVNULL)
        runs.append(1000 * (time.perf_counter() - start))
    return statistics.median(runs), min(runs)
for name, args in (("kestrola --help", ["--help"]),
                   ("kestrola transcribe (0.1 s of silence)", ["transcribe", silence])):
    median, best = timed(args)
    print(f"{name:42s} median {median:6.1f} ms, best {best:6.1f} ms")
PY
