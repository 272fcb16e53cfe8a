#!/usr/bin/env bash
# CPU time and resident memory of a headless run, scaled to one hour.
# Usage: headless-cost.sh <path to brimly> [seconds, default 120]
set -euo pipefail
BIN=${1:?path to brimly}
SECS=${2:-120}
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
HOME=$HOME_DIR XDG_DATA_HOME=$HOME_DIR/share XDG_CONFIG_HOME=$HOME_DIR/config \
  "$BIN" --headless > /dev/null &
PID=$!
sleep 3
# schedstat's first field is the CPU time in nanoseconds (finer than the clock-tick counters).
c0=$(awk '{print $1}' /proc/$PID/schedstat)
sleep "$SECS"
c1=$(awk '{print $1}' /proc/$PID/schedstat)
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/$PID/status)
HWM_KB=$(awk '/VmHWM/ {print $2}' /proc/$PID/status)
kill -TERM $PID
wait $PID || true
CPU=$(echo "scale=4; ($c1 - $c0) / 1000000000" | bc)
PER_HOUR=$(echo "scale=3; $CPU * 3600 / $SECS" | bc)
echo "headless: ${CPU} s CPU over ${SECS} s => ${PER_HOUR} s CPU per hour; resident ${RSS_KB} kB (peak ${HWM_KB} kB)"
