#!/usr/bin/env bash
# CPU time and resident memory of a headless run, scaled to one hour.
# Usage: headless-cost.sh <path to brimly> [seconds, default 120]   (as root: it makes a network namespace)
# BRIMLY_SETTINGS=<settings.json> starts from those settings (e.g. per-app tracking off).
set -euo pipefail
BIN=${1:?path to brimly}
SECS=${2:-120}
HOME_DIR=$(mktemp -d)
# Its own network namespace, so nothing Brimly sends (discovery, peers, update checks) leaves.
NS=brimlycost$$
ip netns add "$NS"
ip -n "$NS" link set lo up
trap 'ip netns del "$NS" 2>/dev/null; rm -rf "$HOME_DIR"' EXIT
if [ -n "${BRIMLY_SETTINGS:-}" ]; then
  mkdir -p "$HOME_DIR/config/Brimly"
  cp "$BRIMLY_SETTINGS" "$HOME_DIR/config/Brimly/settings.json"
fi
ip netns exec "$NS" env HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/share XDG_CONFIG_HOME=$HOME_DIR/config \
  "$BIN" --headless > /dev/null &
PID=$!
sleep 3
# CPU of every thread in nanoseconds (schedstat is finer than the clock-tick counters); the
# clock-tick total of /proc/PID/stat also holds threads that have already ended.
cpu_ns() { cat /proc/$PID/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
ticks() { awk '{print $14 + $15}' /proc/$PID/stat; }
c0=$(cpu_ns); t0=$(ticks)
sleep "$SECS"
c1=$(cpu_ns); t1=$(ticks)
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/$PID/status)
HWM_KB=$(awk '/VmHWM/ {print $2}' /proc/$PID/status)
kill -TERM $PID
wait $PID || true
CPU=$(echo "scale=4; ($c1 - $c0) / 1000000000" | bc)
PER_HOUR=$(echo "scale=3; $CPU * 3600 / $SECS" | bc)
TICK_CPU=$(echo "scale=3; ($t1 - $t0) / $(getconf CLK_TCK)" | bc)
echo "headless: ${CPU} s CPU over ${SECS} s => ${PER_HOUR} s CPU per hour (all threads incl. ended ones, clock ticks: ${TICK_CPU} s); resident ${RSS_KB} kB (peak ${HWM_KB} kB)"
