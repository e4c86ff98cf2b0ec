#!/usr/bin/env bash
# test_unpacked.sh: the Debian package unpacked into a scratch root (as dpkg-deb -x leaves it) and
# played through its launcher on the suite's X display: the first start prepares the working folder
# and logs the same start-up as this build's own game, the window says who it is, a second start
# keeps the player's settings and refreshes the data, and the launcher refuses clearly when it
# cannot play.
# usage: test_unpacked.sh PACKAGE.deb BUILD_GAME BUILD_DATA_DIR SOURCE_CONFIG_DIR
set -uo pipefail
deb=$1 build_game=$2 build_data=$3 source_config=$4
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

WINDOW_TIMEOUT_S=60   # generous: the machine may be busy with other builds
EXIT_TIMEOUT_S=30
POLL_S=0.2
TOOL_TIMEOUT_S=10     # import blocks for good on a window that goes away while it reads it
HIGHLIGHT_BOX='#5F5F5F5F5F5F'  # the main menu's highlight box, grey 95 (as 16-bit channels)

scratch=$(mktemp -d /tmp/kavix-unpacked-XXXXXX)
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: cannot unpack $deb"; exit 1; }
launcher=$root/usr/games/kavix
shipped=$root/usr/share/games/kavix
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display: run under xvfb-run"; exit 1; }

# A start-up failure box would wait for a click: a stand-in records its text and closes at once.
mkdir "$scratch/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/message-boxes"\nexit 101\n' "$scratch" >"$scratch/bin/xmessage"
chmod +x "$scratch/bin/xmessage"
export PATH="$scratch/bin:$PATH"

# Polls a command until it succeeds; false after `seconds`.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep "$POLL_S"
  done
}

window=""
find_window() { window=$(xdotool search --classname '^kavix$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
menu_shown() {
  local pixels
  pixels=$(timeout "$TOOL_TIMEOUT_S" import -silent -window "$window" txt:- 2>/dev/null)
  grep -qi "$HIGHLIGHT_BOX" <<<"$pixels"
}
game_ended() { ! kill -0 "$game_pid" 2>/dev/null; }

# Starts a command in the background from folder `from`, waits for the main menu, runs the
# check given after --, then presses Escape and gives the game's exit code in $status.
status=""
play() {
  local from=$1; shift
  local command=() check=()
  while [ "$1" != -- ]; do command+=("$1"); shift; done
  shift
  check=("$@")
  (cd "$from" && exec "${command[@]}" >/dev/null 2>&1) &
  game_pid=$!
  status=""
  if ! wait_for "$WINDOW_TIMEOUT_S" find_window; then
    fail "${command[*]}: no window"
    kill -9 "$game_pid" 2>/dev/null
    game_pid=""
    return
  fi
  wait_for "$WINDOW_TIMEOUT_S" menu_shown || fail "${command[*]}: no main menu"
  [ ${#check[@]} -eq 0 ] || "${check[@]}"
  # Escape is held until the game has ended: a busy machine may take a while to see it.
  xdotool keydown --window "$window" Escape 2>/dev/null
  if wait_for "$EXIT_TIMEOUT_S" game_ended; then
    wait "$game_pid"
    status=$?
  else
    fail "${command[*]}: still running after Escape"
    kill -9 "$game_pid" 2>/dev/null
  fi
  xdotool keyup --window "$window" Escape 2>/dev/null
  game_pid=""
}

# The time played is the one line that differs from run to run.
log_without_time() { grep -v "^This time, you've been playing during [0-9]* seconds!" "$1"; }

check_window_identity() {
  local props
  props=$(timeout "$TOOL_TIMEOUT_S" xprop -id "$window" WM_CLASS WM_HINTS)
  grep -qF 'WM_CLASS(STRING) = "kavix", "Kavix"' <<<"$props" || fail "window class: $props"
  grep -q 'bitmap id # to use for icon' <<<"$props" && grep -q 'bitmap id # of mask for icon' <<<"$props" ||
    fail "the window carries no icon: $props"
  check_desktop_properties
}

# What current task bars and switchers read: the full-colour icon at every size, the process (the
# installed program itself, started by the launcher), its machine and the UTF-8 title.
NET_ICON_SIZES="16 32 48 64 128 256"
check_desktop_properties() {
  local props sizes pid
  props=$(timeout "$TOOL_TIMEOUT_S" xprop -len 100000000 -id "$window" _NET_WM_NAME _NET_WM_PID WM_CLIENT_MACHINE _NET_WM_ICON)
  grep -qxF '_NET_WM_NAME(UTF8_STRING) = "Kavix v5.2"' <<<"$props" || fail "no UTF-8 window title"
  grep -qxF "WM_CLIENT_MACHINE(STRING) = \"$(hostname)\"" <<<"$props" || fail "no client machine"
  pid=$(sed -n 's/^_NET_WM_PID(CARDINAL) = \([0-9]*\)$/\1/p' <<<"$props")
  [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$root/usr/lib/games/kavix/kavix" ] ||
    fail "_NET_WM_PID '$pid' is not the installed program"
  sizes=$(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$props" | sed 's/Icon (\([0-9]*\) x \1)/\1/' | tr '\n' ' ')
  [ "$sizes" = "$NET_ICON_SIZES " ] || fail "_NET_WM_ICON sizes: '$sizes'"
}

# -- the reference: this build's game in a folder laid out by hand -------------------------------
reference=$scratch/reference
mkdir -p "$reference" && cp -r "$source_config" "$reference/config" && cp -r "$build_data" "$reference/data"
play "$reference" "$build_game" --
[ "$status" = 0 ] || fail "the build's game ended with status $status"

# -- first start: from another folder, a fresh player's data folder ---------------------------------
export HOME=$scratch/home XDG_DATA_HOME=$scratch/xdg
unset KAVIX_HOME
home=$XDG_DATA_HOME/kavix
mkdir -p "$HOME"
play / "$launcher" -- check_window_identity
[ "$status" = 0 ] || fail "the first start ended with status $status"
for file in config/config.ini config/game.ini config/options.ini data/sprites.dat data/sfx.dat data/fonts.dat; do
  cmp -s "$shipped/$file" "$home/$file" || fail "the working folder's $file is not the shipped one"
done
if [ -f "$home/logfile.txt" ]; then
  diff <(log_without_time "$reference/logfile.txt") <(log_without_time "$home/logfile.txt") ||
    fail "the packaged game's log differs from the build's (above)"
  tail -n 2 "$home/logfile.txt" | grep -q "^This time, you've been playing during [0-9]* seconds!$" ||
    fail "the log does not end with the time played"
else
  fail "no logfile.txt in $home"
fi

# -- second start: the player's settings stay, the data is the installed one -------------------------
sed -i 's/^difficulty *=.*/difficulty = 2/' "$home/config/options.ini"
cp "$home/config/options.ini" "$scratch/options.ini"
echo "not a datafile" >"$home/data/sprites.dat"
play "$scratch" "$launcher" --
[ "$status" = 0 ] || fail "the second start ended with status $status"
cmp -s "$scratch/options.ini" "$home/config/options.ini" || fail "the player's options.ini was replaced"
grep -qxF "Loading current mode...(Hard)" "$home/logfile.txt" || fail "the second start did not play the player's level"
cmp -s "$shipped/data/sprites.dat" "$home/data/sprites.dat" || fail "the installed data was not put back in use"

# -- refusals: one clear line and status 1, the game never started -----------------------------------
touch "$scratch/a-file"
refusals=(
  "no HOME|HOME is not set|env -u HOME -u XDG_DATA_HOME -u KAVIX_HOME $launcher"
  "no display|no graphical display|env -u DISPLAY $launcher"
  "folder cannot be created|cannot create the working folder|env KAVIX_HOME=$scratch/a-file/kavix $launcher"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r name message command <<<"$refusal"
  error=$($command 2>&1 >/dev/null)
  code=$?
  [ $code -eq 1 ] || fail "$name: status $code, not 1"
  [ "$(printf '%s\n' "$error" | wc -l)" -eq 1 ] && grep -q "^kavix: .*$message" <<<"$error" ||
    fail "$name: the launcher said: $error"
done
[ ! -e "$scratch/a-file/kavix" ] || fail "a working folder appeared under a file"

[ ! -s "$scratch/message-boxes" ] || fail "the game showed message boxes: $(cat "$scratch/message-boxes")"

# -- the command line goes through the launcher ------------------------------------------------------
version=$(env -u DISPLAY "$launcher" --version 2>&1)
[ "$version" = "Kavix 5.2" ] || fail "--version through the launcher, without a display, said: $version"
# A replay named relative to the folder the command is typed in is looked for there.
mkdir -p "$scratch/typed-here"
rm -f "$scratch/message-boxes"
(cd "$scratch/typed-here" && "$launcher" --replay missing.kvr >/dev/null 2>&1)
code=$?
[ $code -eq 1 ] || fail "--replay of a missing file: status $code, not 1"
grep -qF "The replay \"$scratch/typed-here/missing.kvr\" cannot be played: it cannot be opened" \
  "$scratch/message-boxes" 2>/dev/null || fail "--replay through the launcher: box $(cat "$scratch/message-boxes" 2>/dev/null)"

[ $failures -eq 0 ] && echo "every unpacked-package check passed" || echo "$failures unpacked-package checks failed"
[ $failures -eq 0 ]
