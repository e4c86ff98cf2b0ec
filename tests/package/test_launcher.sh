#!/usr/bin/env bash
# test_launcher.sh: the launcher alone, in an installed tree laid out in a scratch folder with a
# stand-in for the game program: how it prepares the working folder on a full disk, after a copy
# cut short, with a pipe among the installed files, and under odd XDG and link settings.
# usage: test_launcher.sh LAUNCHER BUILD_DATA_DIR SOURCE_CONFIG_DIR
set -uo pipefail
launcher_built=$1 build_data=$2 source_config=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
LAUNCHER_TIMEOUT_S=20 # generous: a launcher that blocks is the fault looked for
SMALL_DISK_SIZE=256k

scratch=$(mktemp -d /tmp/kavix-launcher-XXXXXX)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$scratch"
}
trap cleanup EXIT

# The installed tree: the launcher finds the program and the data from its own place.
prefix=$scratch/prefix
mkdir -p "$prefix/games" "$prefix/lib/games/kavix" "$prefix/share/games/kavix/data"
cp "$launcher_built" "$prefix/games/kavix"
cp -r "$source_config" "$prefix/share/games/kavix/config"
cp "$build_data"/*.dat "$prefix/share/games/kavix/data/"
shipped=$prefix/share/games/kavix
# The stand-in game says where it was started.
printf '#!/bin/sh\npwd >"%s/ran-in"\n' "$scratch" >"$prefix/lib/games/kavix/kavix"
chmod +x "$prefix/games/kavix" "$prefix/lib/games/kavix/kavix"

# Runs the launcher from folder $1 with the environment given after it; its status in $status,
# its error text in $error. HOME and DISPLAY are set unless the caller says otherwise.
status="" error=""
launch() {
  local from=$1; shift
  rm -f "$scratch/ran-in"
  error=$(cd "$from" && env -u KAVIX_HOME -u XDG_DATA_HOME HOME="$scratch/home" DISPLAY=:99 "$@" \
    timeout "$LAUNCHER_TIMEOUT_S" "$prefix/games/kavix" 2>&1 >/dev/null)
  status=$?
}
ran_in() { [ -f "$scratch/ran-in" ] && [ "$(cat "$scratch/ran-in")" = "$1" ]; }
same_as_shipped() {
  local file
  for file in config/config.ini config/game.ini config/options.ini data/sprites.dat data/sfx.dat data/fonts.dat; do
    cmp -s "$shipped/$file" "$1/$file" || return 1
  done
}
no_temporary_files() { [ -z "$(find "$1" -name '*.ini.*' -o -name '*.dat.*')" ]; }

# -- an empty settings file, as a copy cut short left it, is replaced --------------------------
home=$scratch/home/.local/share/kavix
mkdir -p "$home/config"
: >"$home/config/config.ini"
launch "$scratch"
[ $status -eq 0 ] && ran_in "$home" || fail "empty config.ini: status $status, $error"
same_as_shipped "$home" || fail "empty config.ini: the working folder is not the shipped one"

# -- a full disk: the launcher stops and leaves no empty or partial file; the next start repairs -
if [ "$(id -u)" = 0 ]; then
  disk=$scratch/disk
  mkdir "$disk"
  if mount -t tmpfs -o size=$SMALL_DISK_SIZE tmpfs "$disk"; then
    mounted=$disk
    mkdir -p "$disk/kavix/config" "$disk/kavix/data"
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
    launch "$scratch" KAVIX_HOME="$disk/kavix"
    [ $status -eq 1 ] && grep -q "^kavix: cannot write into $disk/kavix/config.$" <<<"$error" ||
      fail "full disk: status $status, $error"
    ran_in "$disk/kavix" && fail "full disk: the game was started"
    [ -z "$(find "$disk/kavix" -type f)" ] || fail "full disk: files were left: $(find "$disk/kavix" -type f)"
    rm "$disk/filler"
    launch "$scratch" KAVIX_HOME="$disk/kavix"
    [ $status -eq 0 ] && ran_in "$disk/kavix" || fail "after the disk was freed: status $status, $error"
    same_as_shipped "$disk/kavix" || fail "after the disk was freed: the working folder is not the shipped one"
    no_temporary_files "$disk/kavix" || fail "full disk: temporary files were left"
    umount "$disk" && mounted=""
  else
    fail "cannot mount a small tmpfs as root"
  fi
else
  echo "SKIP: the full-disk case needs root to mount a small file system"
fi

# -- XDG_DATA_HOME: a relative value is ignored, one that looks like an option is no option --------
mkdir -p "$scratch/stand"
for value in relative -x; do
  launch "$scratch/stand" XDG_DATA_HOME="$value"
  [ $status -eq 0 ] && ran_in "$home" || fail "XDG_DATA_HOME=$value: status $status, $error"
  [ -z "$(ls -A "$scratch/stand")" ] || fail "XDG_DATA_HOME=$value: created $(ls -A "$scratch/stand")"
done
launch "$scratch/stand" KAVIX_HOME=-x
[ $status -eq 0 ] && ran_in "$scratch/stand/-x" || fail "KAVIX_HOME=-x: status $status, $error"
rm -rf "$scratch/stand/-x"

# -- a dangling link as a settings file: the launcher says what is wrong --------------------------
rm "$home/config/options.ini"
ln -s "$scratch/nowhere/options.ini" "$home/config/options.ini"
launch "$scratch"
[ $status -eq 1 ] &&
  [ "$error" = "kavix: $home/config/options.ini is a link to $scratch/nowhere/options.ini, which does not exist: remove the link or create its target." ] ||
  fail "dangling link: status $status, $error"
rm "$home/config/options.ini"

# -- a pipe among the installed files never blocks the launcher ------------------------------------
mv "$shipped/data/sfx.dat" "$scratch/sfx.dat"
mkfifo "$shipped/data/sfx.dat"
launch "$scratch"
[ $status -eq 1 ] &&
  grep -qx "kavix: the installed file .*/share/games/kavix/data/sfx.dat is not a regular file: reinstall Kavix." <<<"$error" ||
  fail "a pipe in the installed data: status $status, $error"
rm "$shipped/data/sfx.dat"
mv "$scratch/sfx.dat" "$shipped/data/sfx.dat"

[ $failures -eq 0 ] && echo "every launcher check passed" || echo "$failures launcher checks failed"
[ $failures -eq 0 ]
