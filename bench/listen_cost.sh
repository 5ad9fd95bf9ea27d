#!/usr/bin/env bash
# What live listening costs: `kestrola listen` against a bare `parec` of the same virtual
# microphone, on silence and on continuous speech. Starts a private PulseAudio server (as in the
# project's testing notes), plays the sound into the virtual microphone for the whole run, and
# measures each client on its own (in turns) for DURATION seconds after it has settled:
#   CPU % of one core  from utime+stime in /proc/PID/stat (also runtime from schedstat, finer),
#   wake-ups/s         from voluntary context switches summed over /proc/PID/task/*/status.
#
#   bench/listen_cost.sh [-d SECONDS] [-k path/to/kestrola]... [-s silence|speech|both]
#                        [-p "PAREC ARGS"]... [-l LOOPBACK_MS] [-r ROUNDS] [-L TRIALS] [-t]
#   -d  seconds measured per client (default 60)
#   -r  rounds the clients take turns in, each DURATION/ROUNDS long (default 3)
#   -k  the kestrola to measure (default build/src/kestrola); repeat it to compare builds
#   -p  one bare-parec variant, e.g. -p "--latency-msec=21"; may be repeated. Default: parec's
#       own buffer settings, and --latency-msec=43 (the fragment kestrola asks for at 48 kHz).
#   -l  latency_msec of the loopback that keeps the null sink running (default 10). It also sets
#       how often the virtual microphone hands out data; 0 leaves the loopback out.
#   -L  double snaps played to each kestrola to time its reports (default 5; 0: none)
#   -t  also print wake-ups/s per thread
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
duration=60
kestrolas=()
sounds="both"
loopback_ms=10
per_thread=0
rounds=3
latency_trials=5
parec_variants=()
while getopts "d:k:s:p:l:r:L:th" opt; do
  case $opt in
    d) duration=$OPTARG ;;
    k) kestrolas+=("$OPTARG") ;;
    s) sounds=$OPTARG ;;
    p) parec_variants+=("$OPTARG") ;;
    l) loopback_ms=$OPTARG ;;
    r) rounds=$OPTARG ;;
    L) latency_trials=$OPTARG ;;
    t) per_thread=1 ;;
    *) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
if ((${#kestrolas[@]} == 0)); then
  for candidate in "$here/../build/src/kestrola" "$here/../build/src/app/kestrola"; do
    [[ -x $candidate ]] && kestrolas=("$candidate") && break
  done
fi
((${#kestrolas[@]})) || { echo "listen_cost.sh: no kestrola binary (use -k)" >&2; exit 2; }
for kestrola in "${kestrolas[@]}"; do
  [[ -x $kestrola ]] || { echo "listen_cost.sh: $kestrola is not executable" >&2; exit 2; }
done
((${#parec_variants[@]})) || parec_variants=("" "--latency-msec=43")
case $sounds in silence) sounds=(silence) ;; speech) sounds=(speech) ;; both) sounds=(silence speech) ;;
  *) echo "listen_cost.sh: -s silence|speech|both" >&2; exit 2 ;; esac

settle_s=3 # start-up (server connection, classifier set-up) is not part of the listening cost
rate=48000
channels=2 # the null sink's (and so the virtual microphone's) channel count
clk_tck=$(getconf CLK_TCK)

work=$(mktemp -d)
mkdir -p "$work/run" "$work/home"
pids=() # everything started here and still running, stopped by PID in the trap
player_pids=()
papid=""
forget() { # pid...: processes already stopped and waited for
  local p q kept=()
  for p in "${pids[@]}"; do
    for q in "$@"; do [[ $p == "$q" ]] && continue 2; done
    kept+=("$p")
  done
  pids=("${kept[@]}")
}
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
  done
  for p in "${player_pids[@]}"; do
    kill -KILL "$p" 2>/dev/null || true # sox takes TERM as "finish the file", which never comes
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null || true
  done
  if [[ -n $papid ]]; then
    pactl exit 2>/dev/null || kill "$papid" 2>/dev/null || true
    wait "$papid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the server ----------------------------------------------------------------------------------
loopback=""
if ((loopback_ms > 0)); then
  loopback="load-module module-loopback source=vsink.monitor sink=vsink2 latency_msec=$loopback_ms source_dont_move=true sink_dont_move=true"
fi
cat >"$work/test.pa" <<EOF
.fail
load-module module-native-protocol-unix socket=$work/run/native auth-anonymous=1
load-module module-null-sink sink_name=vsink rate=$rate
load-module module-null-sink sink_name=vsink2 rate=$rate
load-module module-virtual-source source_name=vmic master=vsink.monitor
$loopback
set-default-sink vsink
set-default-source vmic
suspend-sink vsink 1
suspend-sink vsink 0
EOF
export HOME=$work/home PULSE_RUNTIME_PATH=$work/run PULSE_STATE_PATH=$work/state \
  PULSE_SERVER=unix:$work/run/native PULSE_COOKIE=$work/run/cookie XDG_CONFIG_HOME=$work/home/.config
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
pulseaudio -n -F "$work/test.pa" --exit-idle-time=-1 --daemonize=no --realtime=no \
  --high-priority=no --log-target=file:"$work/pa.log" &
papid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "listen_cost.sh: the PulseAudio server did not start" >&2; exit 1; }

# --- the sounds ----------------------------------------------------------------------------------
espeak-ng -v en-us -w "$work/said.wav" \
  "Could you open the calendar for next week. Peter picked a peck of pickled peppers. \
   Tick tock goes the clock on the wall. Twelve tiny tigers tapped at the door."
sox "$work/said.wav" -r $rate -c $channels "$work/speech.wav" norm -12

# Plays one sound into the virtual microphone without a gap until stopped: sox writes the sound
# over and over into a FIFO that pacat plays at the server's pace.
play_sound() { # silence|speech
  local fifo=$work/play.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  if [[ $1 == silence ]]; then
    sox -n -r $rate -c $channels -b 32 -e floating-point -t raw "$fifo" trim 0 86400 &
  else
    sox "$work/speech.wav" -b 32 -e floating-point -t raw "$fifo" repeat 9999 &
  fi
  player_pids=($!)
  pacat --playback --raw --format=float32le --rate=$rate --channels=$channels -d vsink \
    --client-name=bench-player <"$fifo" &
  player_pids+=($!)
  pids+=("${player_pids[@]}")
  sleep 1
}
stop_sound() {
  local p
  for p in "${player_pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${player_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  forget "${player_pids[@]}"
  player_pids=()
}

# --- measuring -----------------------------------------------------------------------------------
# Prints "ticks runtime_ns wakeups" of a process: utime+stime (all threads), schedstat runtime
# and voluntary context switches summed over its threads.
sample() { # pid
  local stat ticks runtime=0 wakeups=0 t v
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  ticks=$((f[11] + f[12])) # fields 14 and 15 of the whole line
  for t in /proc/"$1"/task/*; do
    read -r v _ <"$t/schedstat" && runtime=$((runtime + v))
    v=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$t/status" 2>/dev/null || echo 0)
    wakeups=$((wakeups + ${v:-0}))
  done
  echo "$ticks $runtime $wakeups"
}
# Prints "name wakeups" per thread.
thread_sample() { # pid
  local t
  for t in /proc/"$1"/task/*; do
    echo "${t##*/}:$(<"$t/comm") $(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$t/status")"
  done
}

# Runs one client for settle + SECONDS and leaves "ticks runtime_ns wakeups seconds" measured
# over the SECONDS in $result (and per-thread wake-ups in $threads).
result=""
threads=""
measure() { # seconds command...
  local seconds=$1 pid a b ta tb t0 t1 streams
  shift
  streams=$(pactl list short source-outputs | wc -l)
  "$@" >/dev/null 2>"$work/client.err" &
  pid=$!
  pids+=("$pid")
  sleep "$settle_s"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "listen_cost.sh: '$*' stopped early:" >&2
    cat "$work/client.err" >&2
    exit 1
  fi
  if (($(pactl list short source-outputs | wc -l) <= streams)); then
    echo "listen_cost.sh: '$*' opened no record stream" >&2
    exit 1
  fi
  ta=$(thread_sample "$pid")
  a=$(sample "$pid")
  t0=$EPOCHREALTIME
  sleep "$seconds"
  b=$(sample "$pid")
  t1=$EPOCHREALTIME
  tb=$(thread_sample "$pid")
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  forget "$pid"
  result=$(awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%d %d %d %.6f\n", y[1] - x[1], y[2] - x[2], y[3] - x[3], t1 - t0 }')
  threads=$(join <(sort <<<"$ta") <(sort <<<"$tb") |
    awk -v s="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
      '{ sub(/^[0-9]+:/, "", $1); printf "      thread %-24s %7.1f wake-ups/s\n", $1, ($3 - $2) / s }')
}

# "ticks ns wakeups seconds" -> "cpu_percent_ticks cpu_percent_schedstat wakeups_per_s"
rates() {
  awk -v hz="$clk_tck" '{ printf "%.3f %.3f %.1f\n", 100 * $1 / hz / $4, 100 * $2 / 1e9 / $4, $3 / $4 }' <<<"$1"
}
report() { # label "cpu sched wakeups"
  local c s w
  read -r c s w <<<"$2"
  printf "  %-36s CPU %6.3f %% of one core (schedstat %6.3f %%), %6.1f wake-ups/s\n" "$1" "$c" "$s" "$w"
}

# The clients, measured in turn for DURATION/ROUNDS seconds per round, so that a change in the
# machine's other load over the run falls on all of them alike.
labels=()
for i in "${!kestrolas[@]}"; do
  if ((${#kestrolas[@]} > 1)); then labels+=("kestrola listen #$i"); else labels+=("kestrola listen"); fi
done
for variant in "${parec_variants[@]}"; do
  labels+=("parec ${variant:-(own buffer settings)}")
done
run_client() { # seconds index
  local i=$2 k=${#kestrolas[@]}
  if ((i < k)); then
    measure "$1" "${kestrolas[$i]}" listen
  else
    # shellcheck disable=SC2086 # a variant is a list of options
    measure "$1" parec -d vmic --format=float32le --rate=$rate --channels=$channels ${parec_variants[$((i - k))]}
  fi
}
segment_s=$(awk -v d="$duration" -v r="$rounds" 'BEGIN { printf "%.3f", d / r }')

for i in "${!kestrolas[@]}"; do
  echo "kestrola${labels[$i]#kestrola listen}: ${kestrolas[$i]}"
done
echo "virtual microphone: vmic (${rate} Hz, $channels channels), loopback latency_msec=$loopback_ms;" \
  "${duration} s per client in $rounds rounds, each after ${settle_s} s to settle"
for sound in "${sounds[@]}"; do
  play_sound "$sound"
  echo "$sound:"
  totals=()
  thread_lines=()
  for _ in $(seq "$rounds"); do
    for i in "${!labels[@]}"; do
      run_client "$segment_s" "$i"
      totals[i]=$(awk '{ for (j = 1; j <= 4; j++) t[j] += $j } END { printf "%d %d %d %.6f\n", t[1], t[2], t[3], t[4] }' \
        <<<"${totals[i]:-0 0 0 0}"$'\n'"$result")
      thread_lines[i]=$threads
    done
  done
  for i in "${!labels[@]}"; do
    ((per_thread)) && echo "${thread_lines[$i]}"
    report "${labels[$i]}" "$(rates "${totals[$i]}")"
  done
  for k in "${!kestrolas[@]}"; do
    for ((p = ${#kestrolas[@]}; p < ${#labels[@]}; p++)); do
      paste -d' ' <(rates "${totals[$k]}") <(rates "${totals[$p]}") |
        awk -v l="${labels[$k]} - ${labels[$p]}" '{
          printf "    %-52s CPU %+6.3f %% (schedstat %+6.3f %%), %+6.1f wake-ups/s\n", l, $1 - $4, $2 - $5, $3 - $6 }'
    done
  done
  stop_sound
done

# --- how soon a gesture is reported --------------------------------------------------------------
# From starting paplay on a double snap to kestrola's line for it, less where the second snap
# starts in the file: the gesture's closing wait plus everything between the player and the
# detection (the player's start-up and the server's path included, the same for every build).
if ((latency_trials > 0)); then
  kit="/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0"
  lead_s=0.2
  gap_s=0.054
  sox "$kit/Fingersnap-Hard.wav" -r $rate -c $channels "$work/snap.wav"
  sox -n -r $rate -c $channels "$work/lead.wav" trim 0 $lead_s
  sox -n -r $rate -c $channels "$work/gap.wav" trim 0 $gap_s
  sox "$work/lead.wav" "$work/snap.wav" "$work/gap.wav" "$work/snap.wav" "$work/double.wav"
  second_onset=$(awk -v l=$lead_s -v s="$(soxi -D "$work/snap.wav")" -v g=$gap_s \
    'BEGIN { print l + s + g }')
  play_sound silence
  echo "report latency ($latency_trials double snaps each):"
  for kestrola in "${kestrolas[@]}"; do
    rm -f "$work/listen.fifo" "$work/listen.log"
    mkfifo "$work/listen.fifo"
    # Stamps each line as it arrives; kestrola flushes every line.
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done \
      <"$work/listen.fifo" >"$work/listen.log" &
    stamper=$!
    "$kestrola" listen --scores >"$work/listen.fifo" 2>"$work/client.err" &
    listener=$!
    pids+=("$stamper" "$listener")
    for _ in $(seq 100); do grep -q '"score"' "$work/listen.log" 2>/dev/null && break; sleep 0.1; done
    sleep 1
    latencies=()
    for _ in $(seq "$latency_trials"); do
      before=$(grep -c '"snaps"' "$work/listen.log" || true)
      t0=$EPOCHREALTIME
      paplay -d vsink "$work/double.wav"
      for _ in $(seq 50); do
        (($(grep -c '"snaps"' "$work/listen.log" || true) > before)) && break
        sleep 0.05
      done
      line=$(grep '"snaps"' "$work/listen.log" | sed -n "$((before + 1))p")
      if [[ -n $line ]]; then
        latencies+=("$(awk -v t="${line%% *}" -v t0="$t0" -v o="$second_onset" \
          'BEGIN { printf "%.3f", t - t0 - o }') ${line#* }")
      else
        latencies+=("none -")
      fi
      sleep 1
    done
    kill -INT "$listener" 2>/dev/null || true
    wait "$listener" "$stamper" 2>/dev/null || true
    forget "$listener" "$stamper"
    printf '%s\n' "${latencies[@]}" | sort -g | awk -v k="$kestrola" '
      $1 != "none" { v[++n] = $1; if ($3 != "2,") odd++ } $1 == "none" { missed++ }
      END {
        printf "  %s: %d of %d reported (%d not as 2 snaps)", k, n, n + missed, odd
        if (n) printf ", latency median %.3f s, max %.3f s", v[int((n + 1) / 2)], v[n]
        printf "\n" }'
  done
  stop_sound
fi
