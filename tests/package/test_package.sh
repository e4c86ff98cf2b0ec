#!/usr/bin/env bash
# test_package.sh: builds the Debian package with scripts/package.sh and checks it as Debian's
# tools and a desktop would: the file list, lintian, the desktop file, the AppStream file, the man
# page, the icons, and that every file that names the version names the project's.
# usage: test_package.sh SOURCE_DIR OUT_DIR VERSION
set -uo pipefail
src=$1 out=$2 version=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$src/scripts/package.sh" "$out" || { echo "FAIL: the package could not be built"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$out/kavix_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: package.sh left no $deb"; exit 1; }
echo "package: $deb, $(stat -c %s "$deb") bytes"
root=$(mktemp -d /tmp/kavix-package-test-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# -- what the package holds ------------------------------------------------------------------
share=usr/share/games/kavix
expected=(usr/games/kavix usr/lib/games/kavix/kavix
          $share/data/sprites.dat $share/data/sfx.dat $share/data/fonts.dat
          $share/config/config.ini $share/config/game.ini $share/config/options.ini
          usr/share/applications/kavix.desktop usr/share/man/man6/kavix.6.gz
          usr/share/doc/kavix/copyright)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kavix.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for program in usr/games/kavix usr/lib/games/kavix/kavix; do
  [ -x "$root/$program" ] || fail "/$program is not executable"
done
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "the package holds no single AppStream file"

# -- Debian's and freedesktop's checks: no tag, no message ---------------------------------------
# (lintian warns on standard error that it runs as root: only its tags count)
lintian_tags=$(lintian --pedantic -I -E "$out/kavix_${version}_${arch}.changes" 2>/dev/null)
[ -z "$lintian_tags" ] || fail "lintian reports:"$'\n'"$lintian_tags"
desktop_messages=$(desktop-file-validate "$root/usr/share/applications/kavix.desktop" 2>&1)
[ -z "$desktop_messages" ] || fail "desktop-file-validate reports:"$'\n'"$desktop_messages"
if ! appstream_messages=$(appstreamcli validate --no-net --pedantic "${metainfo[0]}" 2>&1); then
  fail "appstreamcli validate fails:"$'\n'"$appstream_messages"
fi
echo "appstreamcli: $appstream_messages"
man_messages=$(zcat "$root/usr/share/man/man6/kavix.6.gz" | groff -man -ww -z 2>&1)
[ -z "$man_messages" ] || fail "groff reports on the man page:"$'\n'"$man_messages"

# -- the icons, as a person sees them -------------------------------------------------------------
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kavix.png
  [ -f "$png" ] || continue
  [ "$(identify -format '%w %h' "$png")" = "$size $size" ] || fail "the ${size} px icon is $(identify -format '%w x %h' "$png")"
  # the corners lie outside the drawing: fully transparent
  corners=$(convert "$png" -alpha extract -format "%[fx:p{0,0}+p{w-1,0}+p{0,h-1}+p{w-1,h-1}]" info:)
  [ "$corners" = 0 ] || fail "the ${size} px icon is not transparent in its corners"
done
small=$root/usr/share/icons/hicolor/16x16/apps/kavix.png
if [ -f "$small" ]; then
  # most of it painted, in more than a few colours: a picture, not a blank or a blot
  covered=$(convert "$small" -alpha extract -format '%[fx:mean > 0.5]' info:)
  colours=$(convert "$small" -alpha off -format '%k' info:)
  [ "$covered" = 1 ] && [ "$colours" -ge 8 ] || fail "the 16 px icon looks blank ($colours colours, covered: $covered)"
fi

# -- the libraries the game links (found by ${shlibs:Depends}) or loads when it needs them --------------
depends=$(dpkg-deb -f "$deb" Depends)
for lib in liballegro4.4 libsdl2-2.0-0 libenet7 libminiupnpc17 libnatpmp1; do
  case "$depends" in *"$lib"*) ;; *) fail "the package does not depend on $lib: $depends" ;; esac
done

# -- one version everywhere ------------------------------------------------------------------------
[ "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" = "$version" ] ||
  fail "debian/changelog is not at version $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package is not at version $version"
zcat "$root/usr/share/man/man6/kavix.6.gz" | grep -q "\"Kavix $version\"" || fail "the man page does not name version $version"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the AppStream file has no release $version"

# -- the installed package's own smoke test (debian/tests), as autopkgtest runs it ----------------------
# It installs the package on this machine (the null testbed), which takes root.
if [ "$(id -u)" = 0 ]; then
  autopkgtest_log=$root/autopkgtest.log
  # The tests need only debian/ of the source tree, not its builds.
  mkdir "$root/tests-tree" && cp -r "$src/debian" "$root/tests-tree/"
  if ! autopkgtest -B "$deb" "$root/tests-tree/" -- null >"$autopkgtest_log" 2>&1; then
    fail "autopkgtest fails:"$'\n'"$(tail -n 30 "$autopkgtest_log")"
  fi
  grep -E '^smoke +(PASS|FAIL)' "$autopkgtest_log"
else
  echo "autopkgtest skipped: installing the package takes root"
fi

[ $failures -eq 0 ] && echo "every package check passed" || echo "$failures package checks failed"
[ $failures -eq 0 ]
