#!/bin/sh
# rig.sh: a sealed home network behind a real router, made of network namespaces for the router
# tests. The namespaces connect only to each other; nothing reaches the machine's own network.
#
#   rig.sh up NAME FOLDER SERVICE WAN   SERVICE: upnp, natpmp, both, none, or garbage or slow (a
#                                       router speaking both badly: FAKE_ROUTER); WAN: public or private
#   rig.sh down NAME FOLDER
#
# NAME-home1..3 share a home network 192.168.77.0/24 (home1 also answers on .51) behind
# NAME-router, whose internet side faces NAME-net. The router masquerades the home network and
# runs miniupnpd (MINIUPNPD, its binary) with its log in FOLDER/miniupnpd.log.
set -eu

MINIUPNPD=${MINIUPNPD:-/opt/kavix-rig/miniupnpd}
HOMES="1 2 3"
LAN_PREFIX=192.168.77
ROUTER_LAN=$LAN_PREFIX.1
# A public-looking internet side: miniupnpd maps nothing behind a private or reserved address.
PUBLIC_WAN=81.19.70.1
PUBLIC_NET=81.19.70.2
PRIVATE_WAN=100.64.9.1
PRIVATE_NET=100.64.9.2

fail() { echo "rig: $*" >&2; exit 1; }

in_ns() { ns=$1; shift; ip netns exec "$ns" "$@"; }

make_namespaces() {
  for n in router net $(for h in $HOMES; do echo home$h; done); do
    ip netns add "$NAME-$n" || fail "cannot make network namespaces (run as root; ip netns add $NAME-$n failed)"
    in_ns "$NAME-$n" ip link set lo up
  done
}

wire_home_network() {
  in_ns "$NAME-router" ip link add lan type bridge
  in_ns "$NAME-router" ip addr add "$ROUTER_LAN/24" dev lan
  in_ns "$NAME-router" ip link set lan up
  for h in $HOMES; do
    ip link add "kvh$h-$$" netns "$NAME-home$h" type veth peer name "l$h" netns "$NAME-router"
    in_ns "$NAME-home$h" ip link set "kvh$h-$$" name eth0
    in_ns "$NAME-home$h" ip addr add "$LAN_PREFIX.1$h/24" dev eth0
    in_ns "$NAME-home$h" ip link set eth0 up
    in_ns "$NAME-home$h" ip route add default via "$ROUTER_LAN"
    in_ns "$NAME-router" ip link set "l$h" master lan up
  done
  in_ns "$NAME-home1" ip addr add "$LAN_PREFIX.51/24" dev eth0
}

wire_internet() {
  ip link add "kvw-$$" netns "$NAME-router" type veth peer name "kvn-$$" netns "$NAME-net"
  in_ns "$NAME-router" ip link set "kvw-$$" name wan
  in_ns "$NAME-net" ip link set "kvn-$$" name eth0
  in_ns "$NAME-router" ip addr add "$WAN_ADDRESS/24" dev wan
  in_ns "$NAME-net" ip addr add "$NET_ADDRESS/24" dev eth0
  in_ns "$NAME-router" ip link set wan up
  in_ns "$NAME-net" ip link set eth0 up
  in_ns "$NAME-router" sysctl -q -w net.ipv4.ip_forward=1
}

# The router's own rules, with the tables and chains miniupnpd fills. Where the kernel passes
# bridged traffic through these hooks (br_netfilter), the home network's own traffic is let through.
set_up_nat() {
  in_ns "$NAME-router" nft -f - <<NFT
table inet filter {
  chain miniupnpd { }
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan" oifname "lan" accept
    iifname "lan" oifname "wan" accept
    jump miniupnpd
  }
}
table inet nat {
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "wan" masquerade
  }
}
NFT
}

start_fake_router() {
  [ -x "${FAKE_ROUTER:-}" ] || fail "no fake router at ${FAKE_ROUTER:-} (FAKE_ROUTER)"
  ip netns exec "$NAME-router" "$FAKE_ROUTER" "$SERVICE" "$ROUTER_LAN" </dev/null >"$FOLDER/miniupnpd.log" 2>&1 &
  echo $! > "$FOLDER/daemon.pid"
  wait_for_daemon "^ready"
}

start_miniupnpd() {
  [ "$SERVICE" = none ] && return 0
  case "$SERVICE" in garbage|slow) start_fake_router; return 0 ;; esac
  [ -x "$MINIUPNPD" ] || fail "no miniupnpd at $MINIUPNPD (scripts/setup.sh test puts it there)"
  upnp=no; natpmp=no
  case "$SERVICE" in upnp) upnp=yes ;; natpmp) natpmp=yes ;; both) upnp=yes; natpmp=yes ;; esac
  cat > "$FOLDER/miniupnpd.conf" <<CONF
ext_ifname=wan
listening_ip=lan
port=0
enable_upnp=$upnp
enable_natpmp=$natpmp
secure_mode=yes
system_uptime=yes
uuid=3a1f6b52-7d4e-4c1a-9e0b-5b2f0c1d2e3f
upnp_table_name=filter
upnp_nat_table_name=nat
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 $LAN_PREFIX.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  # ip netns exec becomes the daemon: its process id is the daemon's.
  ip netns exec "$NAME-router" "$MINIUPNPD" -f "$FOLDER/miniupnpd.conf" -P "$FOLDER/miniupnpd.pid" -d \
    </dev/null >"$FOLDER/miniupnpd.log" 2>&1 &
  echo $! > "$FOLDER/daemon.pid"
  wait_for_daemon "Listening for NAT-PMP\\|HTTP listening"
}

# The daemon ready: its log has a line matching $1.
wait_for_daemon() {
  tries=0
  until grep -q "$1" "$FOLDER/miniupnpd.log" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le 200 ] || fail "miniupnpd did not start: $(cat "$FOLDER/miniupnpd.log")"
    kill -0 "$(cat "$FOLDER/daemon.pid")" 2>/dev/null || fail "miniupnpd stopped: $(cat "$FOLDER/miniupnpd.log")"
    sleep 0.05
  done
}

down() {
  if [ -f "$FOLDER/daemon.pid" ]; then
    kill "$(cat "$FOLDER/daemon.pid")" 2>/dev/null || true
    rm -f "$FOLDER/daemon.pid"
  fi
  for n in router net $(for h in $HOMES; do echo home$h; done); do
    ip netns del "$NAME-$n" 2>/dev/null || true
  done
}

[ $# -ge 3 ] || fail "usage: rig.sh up NAME FOLDER SERVICE WAN | rig.sh down NAME FOLDER"
ACTION=$1 NAME=$2 FOLDER=$3
case "$ACTION" in
  up)
    SERVICE=${4:-both} WAN=${5:-public}
    if [ "$WAN" = private ]; then WAN_ADDRESS=$PRIVATE_WAN NET_ADDRESS=$PRIVATE_NET
    else WAN_ADDRESS=$PUBLIC_WAN NET_ADDRESS=$PUBLIC_NET; fi
    trap down EXIT
    make_namespaces
    wire_home_network
    wire_internet
    set_up_nat
    start_miniupnpd
    trap - EXIT
    echo "$WAN_ADDRESS"
    ;;
  down) down ;;
  *) fail "unknown action $ACTION" ;;
esac
