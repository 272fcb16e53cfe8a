#!/usr/bin/env bash
# Headless cost of device sync: three computers on one bridged link, each in a network
# namespace of its own (as root). The first is paired with the other two through the terminal
# commands, then all three run headless and exchange every 30 s while the first one's CPU
# time is measured. Last, 500 idle TCP connections are held against its sync port while its
# resident memory, open descriptors and exchanges are checked.
# Usage: sync-cost.sh <build dir> [seconds, default 600]; PERF_OUT=file adds a perf profile;
# BRIMLY_BIN=path measures another build of brimly; PERF_STAT=1 adds page faults and context switches.
set -euo pipefail
BUILD=${1:?build dir}
SECS=${2:-600}
BRIMLY="${BRIMLY_BIN:-$BUILD/src/app/brimly}"
W=$(mktemp -d)
P=bsync$$
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 1
  for i in 1 2 3; do ip netns del "$P-$i" 2>/dev/null || true; done
  ip netns del "$P-br" 2>/dev/null || true
  rm -rf "$W"
}
trap cleanup EXIT

ip netns add "$P-br"
ip -n "$P-br" link add br0 type bridge
ip -n "$P-br" link set br0 up
for i in 1 2 3; do
  ip netns add "$P-$i"
  ip -n "$P-$i" link set lo up
  ip link add eth0 netns "$P-$i" type veth peer name "v$i" netns "$P-br"
  ip -n "$P-br" link set "v$i" master br0 up
  ip -n "$P-$i" addr add "10.214.0.$i/24" brd + dev eth0
  ip -n "$P-$i" link set eth0 up
  # Broadcasts leave through this link only.
  ip -n "$P-$i" route add default dev eth0
  mkdir -p "$W/$i/config/Brimly"
  echo '{"hasCompletedOnboarding": true, "updateChecksEnabled": false}' >"$W/$i/config/Brimly/settings.json"
done

# Starts brimly in computer $1 with the remaining arguments; input from $INPUT (a file, or
# nothing), output to $W/$1.log.
start() {
  local i=$1; shift
  ip netns exec "$P-$i" env HOME="$W/$i" XDG_DATA_HOME="$W/$i/share" XDG_CONFIG_HOME="$W/$i/config" \
    BRIMLY_API_BASE=http://127.0.0.1:9 DBUS_SESSION_BUS_ADDRESS= "$BRIMLY" "$@" <"${INPUT:-/dev/null}" >>"$W/$i.log" 2>&1 &
  LAST=$!
  PIDS+=("$LAST")
}
wait_for() { # file, text, seconds
  for _ in $(seq 1 $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "timed out waiting for '$2' in $1" >&2; cat "$1" >&2; exit 1
}
stop() { kill "$1"; wait "$1" 2>/dev/null || true; }

for other in 2 3; do
  : >"$W/1.log"
  echo y >"$W/yes"
  INPUT="$W/yes" start 1 --headless --pair-show-code
  shower=$LAST
  wait_for "$W/1.log" "Pairing text: " 15
  payload=$(sed -n 's/^Pairing text: //p' "$W/1.log" | head -1)
  start "$other" --headless --pair-join "$payload"
  joiner=$LAST
  wait_for "$W/$other.log" "Paired with" 20
  wait_for "$W/1.log" "Paired with" 20
  stop "$joiner"; stop "$shower"
done

# Computers switched on at different moments: timers in step would make every exchange meet
# its mirror image, which the protocol leaves unanswered.
for i in 1 2 3; do start "$i" --headless; eval "B$i=$LAST"; sleep 10; done
sleep 20
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
log="$W/1/share/Brimly/sync.log"
e0=$(grep -c "sendUsageReport to .* at " "$log" || true)
threads() { for t in /proc/"$1"/task/*; do echo "$(cat "$t/comm") $(awk '{print $1, $3}' "$t/schedstat")"; done; }
threads "$B1" >"$W/threads0"
c0=$(cpu_ns "$B1")
# User and system clock ticks: on a bridged veth link the kernel runs the receiving side's
# network path in the sender's system time, so the split shows how much is the link itself.
ticks() { awk '{print $14, $15}' /proc/"$1"/stat; }
read -r u0 s0 < <(ticks "$B1")
if [ -n "${PERF_OUT:-}" ]; then
  # PERF_OUT=file records a profile of the first computer over the window.
  perf record -F 999 --call-graph dwarf,16384 -p "$B1" -o "$PERF_OUT" -- sleep "$SECS" >/dev/null 2>&1
elif [ -n "${STRACE_OUT:-}" ]; then
  # STRACE_OUT=file counts the first computer's system calls over the window.
  timeout "$SECS" strace -c -f -o "$STRACE_OUT" -p "$B1" >/dev/null 2>&1 || true
elif [ -n "${PERF_STAT:-}" ]; then
  # PERF_STAT=1 counts the kernel's software events of the first computer over the window.
  perf stat -e task-clock,page-faults,context-switches,cpu-migrations -p "$B1" -- sleep "$SECS" 2>&1 |
    awk '/task-clock|page-faults|context-switches|cpu-migrations/ {printf "  %s %s\n", $1, $2}'
else
  sleep "$SECS"
fi
c1=$(cpu_ns "$B1")
read -r u1 s1 < <(ticks "$B1")
threads "$B1" >"$W/threads1"
# Per thread: CPU ms and wake-ups over the window.
join <(sort "$W/threads0") <(sort "$W/threads1") 2>/dev/null |
  awk '{printf "  thread %-18s %8.1f ms CPU, %6d wake-ups\n", $1, ($4 - $2) / 1e6, $5 - $3}'
e1=$(grep -c "sendUsageReport to .* at " "$log" || true)
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/"$B1"/status)
presence=$(grep -c "presence: " "$log" || true)
incoming=$(grep -c "incoming usageReport" "$log" || true)
echo "sync, 2 paired peers: $(echo "scale=3; ($c1 - $c0) / 1000000000 * 3600 / $SECS" | bc) s CPU per hour;" \
     "resident ${RSS_KB} kB; exchanges started in the window: $((e1 - e0));" \
     "over the whole run: $incoming reports received, $presence presence moves"
hz=$(getconf CLK_TCK)
echo "  of which user $(echo "scale=3; ($u1 - $u0) / $hz * 3600 / $SECS" | bc) s/h," \
     "system $(echo "scale=3; ($s1 - $s0) / $hz * 3600 / $SECS" | bc) s/h"

# 500 idle connections from the second computer, held open by one shell.
ip netns exec "$P-2" bash -c 'for n in $(seq 1 500); do exec {fd}<>/dev/tcp/10.214.0.1/58392 || true; done; sleep 3600' \
  2>/dev/null &
PIDS+=("$!")
sleep 5
before=$(grep -c "reply exchange done with\|sent report to" "$log" || true)
sleep 35
after=$(grep -c "reply exchange done with\|sent report to" "$log" || true)
RSS_KB=$(awk '/VmRSS/ {print $2}' /proc/"$B1"/status)
FDS=$(ls /proc/"$B1"/fd | wc -l)
echo "with 500 idle connections held: resident ${RSS_KB} kB; open descriptors $FDS;" \
     "exchanges completed meanwhile: $((after - before))"
