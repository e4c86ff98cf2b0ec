#!/usr/bin/env bash
# Builds Kavix and runs its benchmarks under Xvfb at 32 and at 16 bits per pixel, printing the figures.
set -euo pipefail
START_ROUNDS=21
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
"$top/scripts/build.sh" "$top/build"
# A window takes the desktop's depth: one display at 32 bits per pixel, one at 16.
for depth in 24 16; do
  echo "=== desktop depth $depth"
  xvfb-run -a -s "-screen 0 1024x768x$depth" "$top/build/bench/kavix_bench" "$@"
done
# Start-up to the first frame, taking turns with a bare Allegro program that opens its window.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$top/config" "$work/config" && cp -r "$top/build/data" "$work/data"
echo "=== start-up to the first frame (median of $START_ROUNDS turns each)"
xvfb-run -a -s "-screen 0 1024x768x24" "$top/build/bench/kavix_startup_probe" "$START_ROUNDS" "$work" \
  "$top/build/bench/kavix_bare_window" "$top/build/kavix"
echo "=== the start-up step by step (median of $START_ROUNDS fresh processes)"
# ALSA's complaints about a machine without a sound card are left out.
xvfb-run -a -s "-screen 0 1024x768x24" "$top/build/bench/kavix_startup_steps" "$START_ROUNDS" "$work" \
  2> >(grep -v '^ALSA lib' >&2)
# Memory in the main menu, by library, beside a bare Allegro window.
"$top/bench/memory/menu_rss.sh" "$top/build" "$top/config"
# The main menu left alone and a paused match, beside a bare Allegro program that waits.
"$top/bench/idle/idle_cpu.sh" "$top/build"
echo "=== the X server's share in a Computer vs Computer match, at 1x and 2x"
"$top/bench/xserver_cpu.sh" "$top/build/kavix" "$top/build/data" "$top/config"
# Pictures a second and processor time with and without vsync, in a window at 1x and at 2x.
"$top/bench/vsync/unsynced_frames.sh" "$top/build" 5 3 1
"$top/bench/vsync/unsynced_frames.sh" "$top/build" 5 3 2
