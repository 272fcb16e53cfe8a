#!/usr/bin/env bash
# CPU time per hour of a headless run while the router monitor polls the loopback fake router
# every 6 s, inside a network namespace of its own (as root). A second headless run with the
# same settings but router comparison off is measured over the same window in a namespace of
# its own: CPU time on this machine swings several-fold within an hour, so only the difference
# between the two says what the polling costs.
# Usage: router-cost.sh <build dir> [seconds, default 600]
set -euo pipefail
BUILD=${1:?build dir}
SECS=${2:-600}
W=$(mktemp -d)
NS=brimlyrouter$$
NSB=brimlyrouteroff$$
for ns in "$NS" "$NSB"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
cleanup() {
  [ -n "${BP:-}" ] && kill "$BP" 2>/dev/null || true
  [ -n "${OP:-}" ] && kill "$OP" 2>/dev/null || true
  [ -n "${RP:-}" ] && kill "$RP" 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  ip netns del "$NSB" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT
# run NAMESPACE HOME-DIR COMMAND...: in the background (`run ... &`) its exec makes $! the
# command's own process, as ip netns exec and env exec in turn.
run() {
  local ns=$1 home=$2
  shift 2
  exec ip netns exec "$ns" env HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
    BRIMLY_API_BASE=http://127.0.0.1:9 DBUS_SESSION_BUS_ADDRESS= "$@"
}
for side in on off; do
  mkdir -p "$W/$side/config/Brimly"
  enabled=$([ "$side" = on ] && echo true || echo false)
  echo "{\"routerReconciliationEnabled\": $enabled, \"routerLanAddress\": \"127.0.0.1:8080\", \"hasCompletedOnboarding\": true}" \
    >"$W/$side/config/Brimly/settings.json"
done
echo "benchpass" | (run "$NS" "$W/on" "$BUILD/src/app/brimly" --set-router-password) >/dev/null
ip netns exec "$NS" "$BUILD/tests/support/fake_router_host" --listen 127.0.0.1 --port 8080 --data-port 8081 \
  --password benchpass >"$W/router.log" 2>&1 &
RP=$!
sleep 1
run "$NS" "$W/on" "$BUILD/src/app/brimly" --headless >"$W/brimly.log" 2>&1 &
BP=$!
run "$NSB" "$W/off" "$BUILD/src/app/brimly" --headless >"$W/brimly-off.log" 2>&1 &
OP=$!
sleep 20
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
polls() { grep -c '^polled' "$W/router.log" || true; }
c0=$(cpu_ns "$BP"); o0=$(cpu_ns "$OP"); r0=$(cpu_ns "$RP"); p0=$(polls)
sleep "$SECS"
c1=$(cpu_ns "$BP"); o1=$(cpu_ns "$OP"); r1=$(cpu_ns "$RP"); p1=$(polls)
POLLS=$((p1 - p0))
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/$BP/status)
per_hour() { echo "scale=3; $1 / 1000000000 * 3600 / $SECS" | bc; }
echo "router monitor: $(per_hour $((c1 - c0))) s CPU per hour; resident ${RSS_KB} kB; live polls answered: $POLLS"
echo "same settings, router comparison off: $(per_hour $((o1 - o0))) s CPU per hour"
DIFF=$(((c1 - c0) - (o1 - o0)))
if [ "$POLLS" -gt 0 ]; then
  echo "difference: $(per_hour $DIFF) s CPU per hour, $(echo "scale=3; $DIFF / 1000000 / $POLLS" | bc) ms per poll"
fi
# The fake router's own CPU, apart so the two are never added up or mistaken for each other.
echo "fake router (not Brimly): $(per_hour $((r1 - r0))) s CPU per hour"
