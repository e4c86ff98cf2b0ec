#!/usr/bin/env bash
# Installs the Debian packages Kavix needs. "play" installs what building and playing need;
# "package" adds what building the Debian package needs; "test" adds what the test suite, the
# package's checks, the benchmarks and the stress test (stress-ng) need.
set -euo pipefail

PLAY_PACKAGES=(g++ cmake make pkg-config liballegro4-dev libsdl2-dev libx11-dev libxrandr-dev libxinerama-dev
               libxext-dev zlib1g-dev x11-utils libenet-dev libminiupnpc-dev libnatpmp-dev)
# build-essential as a package: the package build's dependency check asks for it by name.
PACKAGE_PACKAGES=(build-essential dpkg-dev debhelper)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libx11-dev libxdamage-dev xvfb xauth xdotool x11-xserver-utils imagemagick
               lintian desktop-file-utils appstream groff-base stress-ng autopkgtest
               openbox clang libclang-rt-14-dev gdb
               nftables iproute2 miniupnpc natpmpc libmnl0 libnftnl11)
# The router tests' home router: miniupnpd's binary, taken out of its package so that no service
# is installed or started.
RIG_DIR=/opt/kavix-rig

case "${1:-play}" in
  play) wanted=("${PLAY_PACKAGES[@]}") ;;
  package) wanted=("${PLAY_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  test) wanted=("${PLAY_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [play|package|test]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
need_rig=no
[ "${1:-play}" = test ] && [ ! -x "$RIG_DIR/miniupnpd" ] && need_rig=yes
[ ${#missing[@]} -eq 0 ] && [ $need_rig = no ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Kavix needs these packages: ${missing[*]} (and $RIG_DIR/miniupnpd for the tests: $need_rig) (run as root or install sudo)" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

if [ $need_rig = yes ]; then
  echo "Unpacking miniupnpd for the router tests into $RIG_DIR"
  unpack=$(mktemp -d)
  trap 'rm -rf "$unpack"' EXIT
  (cd "$unpack" && apt-get download miniupnpd-nftables 2>/dev/null ||
     { $sudo apt-get update && apt-get download miniupnpd-nftables; })
  dpkg-deb -x "$unpack"/miniupnpd-nftables_*.deb "$unpack/tree"
  $sudo install -D -m 755 "$unpack/tree/usr/sbin/miniupnpd" "$RIG_DIR/miniupnpd"
fi
