#!/usr/bin/env bash
# Where the game's memory goes: the resident memory (RSS) of the game sitting in its main menu and
# of a bare Allegro program showing its window, by mapping (each library, the heap, the anonymous
# memory, the stack, the shared window image), side by side with the difference.
# usage: menu_rss.sh BUILD_DIR CONFIG_DIR   (starts its own Xvfb; needs xvfb-run and xdotool)
set -euo pipefail

# Runs inside the X server: starts PROGRAM, waits until its window (of that TITLE) is up and, for
# the game, until it says it is initialised, then prints "KB NAME" for every group of its mappings.
measure() {
  local program=$1 title=$2 log=$work/logfile.txt
  rm -f "$log"
  (cd "$work" && exec "$program" >/dev/null 2>&1) &
  local pid=$!
  xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null
  if [ "$(basename "$program")" = kavix ]; then
    until grep -q "Game has been successfully initialized!" "$log" 2>/dev/null; do sleep 0.05; done
  fi
  # The menu and the window settle within a few frames: the last of a few readings is taken.
  for _ in 1 2 3 4 5; do sleep 0.2; cp "/proc/$pid/smaps" "$work/smaps"; done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk '/^[0-9a-f]+-[0-9a-f]+ /{ name = $6; if (name == "") name = "[anonymous]";
                                sub(/.*\//, "", name); sub(/\.so.*/, ".so", name) }
       /^Rss:/ { rss[name] += $2 }
       END { for (n in rss) if (rss[n] > 0) print rss[n], n }' "$work/smaps"
}

# Inside the X server: the script again, with the scratch folder.
if [ "$1" = --inside ]; then
  work=$2 build=$3
  measure "$build/bench/kavix_bare_window" kavix_bare_window > "$work/bare.txt"
  measure "$build/kavix" "Kavix v5.2" > "$work/game.txt"
  exit
fi

build=$(cd "$1" && pwd)
config=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$config" "$work/config" && cp -r "$build/data" "$work/data"
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$work" "$build"

echo "=== resident memory in the main menu (KB), by mapping, against a bare Allegro window"
printf "%-36s %8s %8s %8s\n" mapping bare game more
awk 'FNR == NR { bare[$2] = $1; names[$2] = 1; next } { game[$2] = $1; names[$2] = 1 }
     END { for (n in names) if (game[n] != bare[n] || bare[n] >= 100)
             printf "%-36s %8d %8d %+8d\n", n, bare[n], game[n], game[n] - bare[n] }' \
  "$work/bare.txt" "$work/game.txt" | sort -k4,4 -g -r
awk 'FNR == NR { b += $1; next } { g += $1 }
     END { printf "%-36s %8d %8d %+8d  (%.2fx)\n", "total", b, g, g - b, g / b }' "$work/bare.txt" "$work/game.txt"
