#!/usr/bin/env bash
# Builds Kavix and runs its benchmarks under Xvfb at 32 and at 16 bits per pixel, printing the figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
"$top/scripts/build.sh" "$top/build"
# A window takes the desktop's depth: one display at 32 bits per pixel, one at 16.
for depth in 24 16; do
  echo "=== desktop depth $depth"
  xvfb-run -a -s "-screen 0 1024x768x$depth" "$top/build/bench/kavix_bench" "$@"
done
