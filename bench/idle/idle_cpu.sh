#!/usr/bin/env bash
# idle_cpu.sh: the processor time of the game at rest, beside a bare Allegro program that opens a
# 640 x 480 window and waits: the main menu left alone, and a paused Computer vs Computer match.
# Each case runs on its own Xvfb, so that the server's time is the case's own; the cases take
# turns, round after round, so that all meet the same load on a busy machine. Prints, per case,
# the median share of one core taken by the program and by the X server, and the total's ratio to
# the bare program's.
# usage: idle_cpu.sh BUILD_DIR [SECONDS_PER_SAMPLE] [ROUNDS]
# KAVIX_GAME=path measures another build of the game (an older one, say) with this build's data.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: idle_cpu.sh BUILD_DIR [SECONDS] [ROUNDS]}" && pwd)
seconds=${2:-10}
rounds=${3:-3}
game=${KAVIX_GAME:-$build/kavix}
SETTLE_S=2        # after the screen is reached, before sampling starts
KEY_HOLD_S=0.15   # the game reads the key state once a tick: a press held this long is seen
WINDOW_WAIT_S=30

work=$(mktemp -d)
xvfb_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$top/config" "$work/config"
cp -r "$build/data" "$work/data"

# Processor time of a process, all its threads, in nanoseconds: the scheduler's own account,
# exact where utime and stime are sampled at the clock's ticks.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }

start_xvfb() {
  local fifo="$work/displayfd"
  rm -f "$fifo" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  export DISPLAY=":$(head -n1 <"$fifo")"
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

key() {
  xdotool keydown --window "$1" "$2" 2>/dev/null
  sleep "$KEY_HOLD_S"
  xdotool keyup --window "$1" "$2" 2>/dev/null
  sleep "$KEY_HOLD_S"
}

# Brings a started program to the case's screen; prints its window.
reach() {
  local case=$1 win
  win=$(timeout "$WINDOW_WAIT_S" xdotool search --sync --onlyvisible --pid "$prog_pid" 2>/dev/null | head -n1 ||
        timeout "$WINDOW_WAIT_S" xdotool search --sync --onlyvisible --name '.' | head -n1)
  [ -n "$win" ] || { echo "no window for $case" >&2; return 1; }
  if [ "$case" = paused ]; then
    # Computer vs Computer is the third entry of the main menu.
    key "$win" Down; key "$win" Down; key "$win" Return
    timeout "$WINDOW_WAIT_S" sh -c "until grep -q 'Computer vs Computer' '$work/logfile.txt'; do sleep 0.1; done"
    key "$win" Pause
  fi
  echo "$win"
}

# One sample: the share of a core, in percent, of the program and of the X server; "game x".
sample() {
  local case=$1 g0 x0 g1 x1
  start_xvfb
  rm -f "$work/logfile.txt"
  if [ "$case" = bare ]; then
    (cd "$work" && exec "$build/bench/kavix_bare_window") 2>/dev/null &
  else
    (cd "$work" && exec "$game") 2>/dev/null &
  fi
  prog_pid=$!
  reach "$case" >/dev/null
  sleep "$SETTLE_S"
  g0=$(cpu_ns "$prog_pid"); x0=$(cpu_ns "$xvfb_pid")
  sleep "$seconds"
  g1=$(cpu_ns "$prog_pid"); x1=$(cpu_ns "$xvfb_pid")
  stop "$prog_pid"; prog_pid=""
  stop "$xvfb_pid"; xvfb_pid=""
  awk -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", 100 * g / 1e9 / s, 100 * x / 1e9 / s }'
}

declare -A results
cases=(bare menu paused)
for ((r = 1; r <= rounds; r++)); do
  for c in "${cases[@]}"; do
    results[$c]+="$(sample "$c");"
  done
done

# Medians of the program's, the server's and the total's shares.
median() { tr ';' '\n' | awk NF | awk "{ print \$$1 }" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
total() { tr ';' '\n' | awk NF | awk '{ print $1 + $2 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bare_total=$(echo "${results[bare]}" | total)
echo "=== idle processor time, % of one core (median of $rounds samples of $seconds s)"
printf '%-8s %8s %8s %8s %8s\n' case program xserver total ratio
for c in "${cases[@]}"; do
  g=$(echo "${results[$c]}" | median 1)
  x=$(echo "${results[$c]}" | median 2)
  t=$(echo "${results[$c]}" | total)
  awk -v c="$c" -v g="$g" -v x="$x" -v t="$t" -v b="$bare_total" \
    'BEGIN { printf "%-8s %8.2f %8.2f %8.2f %7.2fx\n", c, g, x, t, (b > 0 ? t / b : 0) }'
done
