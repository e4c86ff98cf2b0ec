#!/usr/bin/env bash
# Builds Kavix and runs its benchmarks under Xvfb, printing the figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
"$top/scripts/build.sh" "$top/build"
xvfb-run -a -s "-screen 0 1024x768x24" "$top/build/bench/kavix_bench" "$@"
