#!/usr/bin/env bash
# Sets Kavix up and starts it. The game runs in its own working folder (KAVIX_HOME, by default
# ~/.local/share/kavix), which holds config/ and data/ and receives logfile.txt, the score files
# and the Out.bmp screenshots.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/setup.sh" play
"$top/scripts/build.sh" "$top/build-play" -DKAVIX_BUILD_TESTS=OFF

home=${KAVIX_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/kavix}
mkdir -p "$home/config" "$home/data"
# The player's own settings and key bindings are kept; the game data is always the fresh one.
cp -n "$top"/config/*.ini "$home/config/"
cp "$top"/build-play/data/*.dat "$home/data/"

if [ -z "${DISPLAY:-}" ]; then
  echo "Kavix needs a graphical display (X11): start it from a desktop session." >&2
  exit 1
fi
cd "$home"
exec "$top/build-play/kavix"
