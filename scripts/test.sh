#!/usr/bin/env bash
# Sets everything up and runs the whole test suite under Xvfb twice: once normally, once built
# with AddressSanitizer and UndefinedBehaviorSanitizer. Fails if either run fails, and both builds
# stop at any compiler warning.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test || exit 1

run_suite() {
  local dir=$1; shift
  echo "=== $(basename "$dir"): building"
  "$top/scripts/build.sh" "$dir" "$@" || return 1
  echo "=== $(basename "$dir"): testing"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --timeout 600)
}

status=0
run_suite "$top/build" -DKAVIX_WERROR=ON || status=1
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  run_suite "$top/build-asan" -DKAVIX_WERROR=ON -DKAVIX_SANITIZE=ON -DKAVIX_BUILD_BENCHMARKS=OFF || status=1

if [ $status -eq 0 ]; then echo "=== all tests passed (normal and sanitized builds)"; else echo "=== TESTS FAILED"; fi
exit $status
