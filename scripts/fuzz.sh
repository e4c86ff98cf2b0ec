#!/usr/bin/env bash
# Builds the network message parser's fuzzer with clang and runs it.
# usage: fuzz.sh [SECONDS [libFuzzer options...]]   (default 300 s)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}; shift || true
dir=$top/build-fuzz
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -DKAVIX_FUZZ=ON -DKAVIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target kavix_fuzz_netproto -j"$(nproc)"
mkdir -p "$dir/corpus"
"$dir/tests/fuzz/kavix_fuzz_netproto" -max_total_time="$seconds" -max_len=1300 "$@" "$dir/corpus"
