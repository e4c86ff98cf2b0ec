#!/usr/bin/env bash
# unsynced_frames.sh: what [gfx] enable_vsync = 0 does, beside enable_vsync = 1: the pictures a
# second the game puts into its 640 x 480 window (enlarged SCALE times) and the share of one core that the game and the
# X server take, on the main menu, in a Computer vs Computer match and in that match paused. Each
# case runs on its own Xvfb, round after round, so that all meet the same load; prints medians.
# usage: unsynced_frames.sh BUILD_DIR [SECONDS_PER_SAMPLE] [ROUNDS] [SCALE]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: unsynced_frames.sh BUILD_DIR [SECONDS] [ROUNDS]}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
scale=${4:-1}
counter=$build/bench/libkavix_frame_counter.so
SETTLE_S=2        # after the screen is reached, before sampling starts
KEY_HOLD_S=0.15   # the game reads the key state once a tick: a press held this long is seen
WINDOW_WAIT_S=30

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$top/config" "$work/config"
cp -r "$build/data" "$work/data"
sed -i "s/^scale = .*/scale = $scale/; s/^sounds = .*/sounds = 0/" "$work/config/config.ini"

# Processor time of a process, all its threads, in nanoseconds (the scheduler's own account).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
images() { awk '{ print $1 + 0 }' "$work/count" 2>/dev/null || echo 0; }

start_xvfb() {
  local fifo="$work/displayfd"
  rm -f "$fifo" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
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

# Brings the started game to the case's screen.
reach() {
  local screen=$1 win
  win=$(timeout "$WINDOW_WAIT_S" xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -n1)
  [ -n "$win" ] || { echo "no window for $screen" >&2; return 1; }
  timeout "$WINDOW_WAIT_S" sh -c "until grep -q 'successfully initialized' '$work/logfile.txt'; do sleep 0.1; done"
  [ "$screen" = menu ] && return 0
  # Computer vs Computer is the third entry of the main menu.
  key "$win" Down; key "$win" Down; key "$win" Return
  timeout "$WINDOW_WAIT_S" sh -c "until grep -q 'Computer vs Computer' '$work/logfile.txt'; do sleep 0.1; done"
  [ "$screen" = paused ] && key "$win" Pause
  return 0
}

# One sample: pictures a second, the game's and the X server's share of a core in percent.
sample() {
  local vsync=$1 screen=$2 g0 x0 n0 g1 x1 n1
  start_xvfb
  rm -f "$work/logfile.txt" "$work/count"
  sed -i "s/^enable_vsync = .*/enable_vsync = $vsync/" "$work/config/config.ini"
  (cd "$work" && KAVIX_FRAME_COUNT="$work/count" LD_PRELOAD="$counter" exec "$build/kavix") >/dev/null 2>&1 &
  game_pid=$!
  reach "$screen"
  sleep "$SETTLE_S"
  g0=$(cpu_ns "$game_pid"); x0=$(cpu_ns "$xvfb_pid"); n0=$(images)
  sleep "$seconds"
  g1=$(cpu_ns "$game_pid"); x1=$(cpu_ns "$xvfb_pid"); n1=$(images)
  stop "$game_pid"; game_pid=""
  stop "$xvfb_pid"; xvfb_pid=""
  awk -v n=$((n1 - n0)) -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v s="$seconds" \
    'BEGIN { printf "%.0f %.1f %.1f\n", n / s, 100 * g / 1e9 / s, 100 * x / 1e9 / s }'
}

declare -A results
cases=("1 menu" "0 menu" "1 match" "0 match" "1 paused" "0 paused")
for ((r = 1; r <= rounds; r++)); do
  for c in "${cases[@]}"; do
    results[$c]+="$(sample $c);"
  done
done

median() { tr ';' '\n' | awk NF | awk "{ print \$$1 }" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "=== pictures into the window at ${scale}x a second, % of one core (median of $rounds samples of $seconds s)"
printf '%-6s %-8s %10s %8s %8s\n' vsync screen pictures game xserver
for c in "${cases[@]}"; do
  read -r vsync screen <<<"$c"
  printf '%-6s %-8s %10s %8s %8s\n' "$vsync" "$screen" "$(echo "${results[$c]}" | median 1)" \
    "$(echo "${results[$c]}" | median 2)" "$(echo "${results[$c]}" | median 3)"
done
