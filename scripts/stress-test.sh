#!/usr/bin/env bash
# Runs the end-to-end tests again and again beside two processes that burn a CPU each, as a busy
# machine would, for the normal build and the sanitized build, and says how many runs and tests
# failed. Each run's whole output is kept in BUILD_DIR/stress/run-N.log; a step whose input the
# game missed at first and that was tried again shows there as "[ AGAIN    ]".
# usage: stress-test.sh [RUNS (default 5)] [normal|sanitized|both (default both)]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
which=${2:-both}
BURNERS=2
case "$which" in
  normal | sanitized | both) ;;
  *) echo "usage: $0 [RUNS] [normal|sanitized|both]" >&2; exit 2 ;;
esac
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS] [normal|sanitized|both]" >&2; exit 2; }
"$top/scripts/setup.sh" test || exit 1

burner=""
stop_burners() {
  [ -n "$burner" ] && kill "$burner" 2>/dev/null && wait "$burner" 2>/dev/null
  burner=""
}
trap stop_burners EXIT

# One run of the end-to-end tests in a build folder beside the burners; prints "FAILED TOTAL".
run_once() {
  local dir=$1 log=$2
  stress-ng --cpu "$BURNERS" --quiet &
  burner=$!
  (cd "$dir" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -L e2e --verbose --timeout 600) >"$log" 2>&1
  stop_burners
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log")
  [[ "$summary" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || { echo "1 0"; return; }
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# Builds, then runs the tests `runs` times; prints one line per run and a summary, and counts the
# failed runs in total_failed_runs.
total_failed_runs=0
stress_build() {
  local name=$1 dir=$2; shift 2
  echo "=== $name: building"
  "$top/scripts/build.sh" "$dir" "$@" || { echo "=== $name: build failed"; total_failed_runs=$((total_failed_runs + runs)); return; }
  mkdir -p "$dir/stress"
  local failed_runs=0 failed_tests=0 all_tests=0
  for run in $(seq "$runs"); do
    local log=$dir/stress/run-$run.log started=$SECONDS
    read -r failed total < <(run_once "$dir" "$log")
    echo "$name run $run/$runs: $failed of $total tests failed, $(grep -c '\[ AGAIN' "$log") inputs tried again" \
      "($((SECONDS - started)) s, log: $log)"
    [ "$failed" -eq 0 ] && [ "$total" -gt 0 ] || { failed_runs=$((failed_runs + 1)); grep -A100 'tests FAILED:' "$log" | sed 's/^/    /'; }
    failed_tests=$((failed_tests + failed))
    all_tests=$((all_tests + total))
  done
  echo "=== $name: $failed_runs of $runs runs failed, $failed_tests of $all_tests tests failed"
  total_failed_runs=$((total_failed_runs + failed_runs))
}

if [ "$which" != sanitized ]; then
  stress_build normal "$top/build" -DKAVIX_WERROR=ON
fi
if [ "$which" != normal ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  stress_build sanitized "$top/build-asan" -DKAVIX_WERROR=ON -DKAVIX_SANITIZE=ON -DKAVIX_BUILD_BENCHMARKS=OFF
fi
[ "$total_failed_runs" -eq 0 ]
