#!/usr/bin/env bash
# The X server's processor time while the game shows a Computer vs Computer match, in a window at
# the game's size and in one enlarged twice. Usage: xserver_cpu.sh GAME DATA_DIR CONFIG_DIR [SECONDS]
# Prints one line per scale: the X server's and the game's share of one core.
set -euo pipefail
game=$(realpath "$1") data=$(realpath "$2") config=$(realpath "$3") seconds=${4:-10}
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {
  local scale=$1 work server game_pid display before_x before_g after_x after_g window
  work=$(mktemp -d)
  cp -r "$config" "$work/config" && cp -r "$data" "$work/data"
  sed -i "s/^scale = .*/scale = $scale/" "$work/config/config.ini"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(cat "$work/display")
  (cd "$work" && DISPLAY=$display exec "$game" >/dev/null 2>&1) &
  game_pid=$!
  window=
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Kavix v5\.2$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep 1
  for key in Down Down Return; do
    DISPLAY=$display xdotool keydown --window "$window" "$key" 2>/dev/null; sleep 0.1
    DISPLAY=$display xdotool keyup --window "$window" "$key" 2>/dev/null; sleep 0.3
  done
  sleep 2
  before_x=$(cpu_ticks "$server") before_g=$(cpu_ticks "$game_pid")
  sleep "$seconds"
  after_x=$(cpu_ticks "$server") after_g=$(cpu_ticks "$game_pid")
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  kill "$server"
  wait "$server" 2>/dev/null || true
  grep -q "Game type : Computer vs Computer" "$work/logfile.txt" || echo "scale ${scale}x: the match did not start"
  awk -v s="$scale" -v x=$((after_x - before_x)) -v g=$((after_g - before_g)) -v t="$ticks" -v n="$seconds" \
    'BEGIN { printf "scale %dx: X server %.1f%%, game %.1f%% of a core\n", s, 100 * x / t / n, 100 * g / t / n }'
  rm -rf "$work"
}

measure 1
measure 2
