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
mkdir -p "$build"

# The packages are checked again only when the system's packages or the list of them changed.
packages_checked=$build/packages-checked
if [ ! "$packages_checked" -nt /var/lib/dpkg/status ] || [ ! "$packages_checked" -nt "$top/scripts/setup.sh" ]; then
  "$top/scripts/setup.sh" play
  touch "$packages_checked"
fi

# What the staged game is made of; nothing of it newer than the last install: no build at all.
sources=("$top/CMakeLists.txt" "$top/src" "$top/tools" "$top/packaging" "$top/config")
installed=$build/stage/installed
if [ -f "$installed" ] && [ -z "$(find "${sources[@]}" -newer "$installed" -print -quit)" ]; then
  exec "$build/stage/games/kavix"
fi

# Only what changed is rebuilt; the build's own output goes to its log. The stamp is taken before
# the build, so that a file changed meanwhile is built next time.
started=$build/build-started
touch "$started"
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
mv "$started" "$installed"
exec "$build/stage/games/kavix"
