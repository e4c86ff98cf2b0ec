#!/usr/bin/env bash
# Builds the Debian package kavix_VERSION_ARCH.deb from this tree and leaves it, with its
# .buildinfo and .changes, in OUT_DIR (default: dist/). The build runs in a scratch copy of the
# tree, since dpkg-buildpackage writes into the tree it builds and its results beside it.
# usage: package.sh [OUT_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/dist}")
"$top/scripts/setup.sh" package

work=$(mktemp -d /tmp/kavix-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/kavix" "$out"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude='./obj-*' \
    --exclude=./debian/kavix --exclude=./debian/.debhelper -cf - . | tar -C "$work/kavix" -xf -

echo "Building the Debian package (log: $out/package.log)"
if ! (cd "$work/kavix" && dpkg-buildpackage -b -us -uc -Jauto) >"$out/package.log" 2>&1; then
  tail -n 30 "$out/package.log" >&2
  echo "package.sh: the package build failed; the whole log is in $out/package.log" >&2
  exit 1
fi
rm -f "$out"/kavix_* "$out"/kavix-dbgsym_*
mv "$work"/kavix_* "$work"/kavix-dbgsym_* "$out/"
ls "$out"/kavix_*.deb
