#!/bin/sh
# contact_sheet.sh: renders every sprite and both fonts of the game data into docs/contact-sheet.png.
# Usage: scripts/contact_sheet.sh [BUILD_DIR]   (default: build-sheet, configured without tests)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-sheet"}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVIX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kavix_data contact_sheet -j2 >/dev/null

mkdir -p "$root/docs"
"$build/tools/contact_sheet" "$build/data" "$build/contact-sheet.bmp"
# -strip drops the time stamps, so that the same data gives the same picture
convert "$build/contact-sheet.bmp" -strip "$root/docs/contact-sheet.png"
echo "wrote $root/docs/contact-sheet.png"
