#!/usr/bin/env bash
# Takes the README's pictures with the game's own screenshot key (F12) on a virtual display: the main
# menu, the option screen and a Computer vs Computer match, as docs/screenshots/*.png.
# usage: screenshots.sh [BUILD_DIR]   (default: build; configured and built first when needed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/docs/screenshots

if [ "${1:-}" != "--on-display" ]; then
  build=$(realpath -m "${1:-$top/build}")
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target kavix kavix_data >/dev/null
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --on-display "$build"
fi
build=$2

scratch=$(mktemp -d /tmp/kavix-screenshots-XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
cp -r "$top/config" "$scratch/config"
cp -r "$build/data" "$scratch/data"
cd "$scratch"
"$build/kavix" >/dev/null 2>&1 &
pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Kavix v5\.2$' 2>/dev/null | head -1) && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshots.sh: the game's window did not appear" >&2; exit 1; }

# The game reads the key state once per frame: each key is held for a few frames. The key that
# quits finds no window left to be released on.
press() {
  xdotool keydown --window "$window" "$1" 2>/dev/null
  sleep 0.08
  xdotool keyup --window "$window" "$1" 2>/dev/null || true
  sleep 0.15
}

# The game rewrites Out.bmp on every frame while F12 is held.
shot() {
  rm -f Out.bmp
  xdotool keydown --window "$window" F12 2>/dev/null
  sleep 0.3
  xdotool keyup --window "$window" F12 2>/dev/null
  sleep 0.1
  [ -f Out.bmp ] || { echo "screenshots.sh: no Out.bmp for $1" >&2; exit 1; }
  mkdir -p "$out"
  convert Out.bmp -strip "png:$out/$1.png"
  echo "$out/$1.png"
}

sleep 1
shot main-menu
press Down; press Down; press Down; press Down; press Return
press Down   # "Single player": its racket is shown beside its keys
shot options
press Escape
press Up; press Up; press Return   # from "Options" up to "Computer vs Computer"
sleep 3
shot match
press Escape
press Escape
wait "$pid" || true
pid=""
