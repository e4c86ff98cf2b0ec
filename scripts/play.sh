#!/usr/bin/env bash
# Sets Kavix up from this source tree and starts it through the same launcher as the installed
# game: it builds into build-play, installs into build-play/stage and runs stage/games/kavix, which
# prepares the working folder (KAVIX_HOME, by default ~/.local/share/kavix) and starts the game.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-play
log=$build/build.log

if [ -z "${DISPLAY:-}" ]; then
  echo "Kavix needs a graphical display (X11): start it from a desktop session." >&2
  exit 1
fi
"$top/scripts/setup.sh" play

# Only what changed is rebuilt; the build's own output goes to its log.
mkdir -p "$build"
echo "Building Kavix (log: $log)..."
if ! {
  { [ -f "$build/CMakeCache.txt" ] ||
      cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVIX_BUILD_TESTS=OFF; } &&
    cmake --build "$build" -j"$(nproc)" &&
    cmake --install "$build" --prefix "$build/stage"
} >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "play.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$build/stage/games/kavix"
