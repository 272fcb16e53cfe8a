#!/usr/bin/env bash
# CPU time per hour of a headless run while the router monitor polls the loopback fake router
# every 6 s, inside a network namespace of its own (as root).
# Usage: router-cost.sh <build dir> [seconds, default 600]
set -euo pipefail
BUILD=${1:?build dir}
SECS=${2:-600}
W=$(mktemp -d)
NS=brimlyrouter$$
ip netns add "$NS"
ip -n "$NS" link set lo up
cleanup() {
  [ -n "${BP:-}" ] && kill "$BP" 2>/dev/null || true
  [ -n "${RP:-}" ] && kill "$RP" 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
run() { ip netns exec "$NS" env HOME="$W" XDG_DATA_HOME="$W/share" XDG_CONFIG_HOME="$W/config" \
          BRIMLY_API_BASE=http://127.0.0.1:9 DBUS_SESSION_BUS_ADDRESS= "$@"; }
mkdir -p "$W/config/Brimly"
echo '{"routerReconciliationEnabled": true, "routerLanAddress": "127.0.0.1:8080", "hasCompletedOnboarding": true}' \
  >"$W/config/Brimly/settings.json"
echo "benchpass" | run "$BUILD/src/app/brimly" --set-router-password >/dev/null
# Background processes start directly (not through run), so $! is the process itself.
ip netns exec "$NS" "$BUILD/tests/support/fake_router_host" --listen 127.0.0.1 --port 8080 --data-port 8081 \
  --password benchpass >"$W/router.log" 2>&1 &
RP=$!
sleep 1
ip netns exec "$NS" env HOME="$W" XDG_DATA_HOME="$W/share" XDG_CONFIG_HOME="$W/config" \
  BRIMLY_API_BASE=http://127.0.0.1:9 DBUS_SESSION_BUS_ADDRESS= "$BUILD/src/app/brimly" --headless >"$W/brimly.log" 2>&1 &
BP=$!
sleep 20
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
c0=$(cpu_ns "$BP"); r0=$(cpu_ns "$RP")
sleep "$SECS"
c1=$(cpu_ns "$BP"); r1=$(cpu_ns "$RP")
polls=$(grep -c '^polled' "$W/router.log" || true)
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/$BP/status)
echo "router monitor: $(echo "scale=3; ($c1 - $c0) / 1000000000 * 3600 / $SECS" | bc) s CPU per hour; resident ${RSS_KB} kB; live polls answered: $polls"
# The fake router's own CPU, apart so the two are never added up or mistaken for each other.
echo "fake router (not Brimly): $(echo "scale=3; ($r1 - $r0) / 1000000000 * 3600 / $SECS" | bc) s CPU per hour"
