#!/usr/bin/env bash
# What counting costs the traffic it counts: a bulk TCP transfer over a veth pair between two
# network namespaces, with the service's eBPF programs attached to the transfer's cgroup and
# without, rounds alternating. Reports throughput and the CPU seconds of both ends per GB (as
# medians of each attached round against the unattached round just before it, which ran under
# the same load), and the time the kernel spent in the programs themselves (bpf_stats).
# Usage: trafficd-overhead.sh BUILD_DIR [BYTES] [ROUNDS]   (root)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
BYTES=${2:-2147483648}
ROUNDS=${3:-5}
SERVICE=$BUILD/src/trafficd/brimly-trafficd
WORKLOAD=$BUILD/tests/trafficd/workload/trafficd_workload
TAG=trafficd-bench-$$
CGROOT=/sys/fs/cgroup
[ "$(stat -f -c %T $CGROOT)" = cgroup2fs ] || CGROOT=/sys/fs/cgroup/unified
CG=$CGROOT/$TAG
WORK=$(mktemp -d /tmp/$TAG.XXXXXX)
SERVICE_PID=
STATS_WAS=$(sysctl -n kernel.bpf_stats_enabled)

cleanup() {
  sysctl -q -w kernel.bpf_stats_enabled="$STATS_WAS" || true
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  ip netns del "$TAG-a" 2>/dev/null || true
  ip netns del "$TAG-b" 2>/dev/null || true
  [ -d "$CG" ] && { for p in $(cat "$CG/cgroup.procs"); do kill "$p" 2>/dev/null || true; done; sleep 0.2; rmdir "$CG"; }
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir "$CG"
ip netns add "$TAG-a"
ip netns add "$TAG-b"
ip -n "$TAG-a" link add veth0 type veth peer name veth1 netns "$TAG-b"
ip -n "$TAG-a" addr add 10.214.0.1/24 dev veth0
ip -n "$TAG-b" addr add 10.214.0.2/24 dev veth1
ip -n "$TAG-a" link set veth0 up
ip -n "$TAG-b" link set veth1 up

# One transfer; prints "MB/s CPU-seconds-per-GB".
transfer() {
  local port=$1
  local out=$WORK/sink-$port
  "$WORKLOAD" --cgroup "$CG" --netns "$TAG-b" tcp-sink 10.214.0.2 "$port" >"$out" &
  local sink=$!
  until grep -q ready "$out" 2>/dev/null; do sleep 0.05; done
  local source_out sink_out
  if ! source_out=$("$WORKLOAD" --cgroup "$CG" --netns "$TAG-a" tcp-source 10.214.0.2 "$port" "$BYTES"); then
    kill "$sink"
    echo "transfer failed" >&2
    exit 1
  fi
  wait "$sink" || true
  sink_out=$(cat "$out")
  local seconds src_cpu sink_cpu
  seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$source_out")
  src_cpu=$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' <<<"$source_out")
  sink_cpu=$(sed -n 's/^cpu=\([0-9.]*\).*/\1/p' <<<"$sink_out")
  echo "$(echo "$BYTES / 1048576 / $seconds" | bc -l) $(echo "($src_cpu + $sink_cpu) / ($BYTES / 1073741824)" | bc -l)"
}

start_service() {
  "$SERVICE" --cgroup "$CG" --socket "$WORK/trafficd.sock" 2>>"$WORK/service.log" &
  SERVICE_PID=$!
  for _ in $(seq 100); do [ -S "$WORK/trafficd.sock" ] && return; sleep 0.05; done
  cat "$WORK/service.log"; exit 1
}
stop_service() { kill "$SERVICE_PID"; wait "$SERVICE_PID" || true; SERVICE_PID=; }
# Nanoseconds the programs attached to the transfer's cgroup have run, all together.
program_ns() {
  local total=0 id
  for id in $(bpftool -j cgroup show "$CG" | python3 -c "import json, sys; print(*[p['id'] for p in json.load(sys.stdin)])"); do
    total=$((total + $(bpftool -j prog show id "$id" | python3 -c "import json, sys; print(json.load(sys.stdin).get('run_time_ns', 0))")))
  done
  echo "$total"
}
sysctl -q -w kernel.bpf_stats_enabled=1

port=6000
for round in $(seq "$ROUNDS"); do
  for mode in off on; do
    port=$((port + 1))
    if [ "$mode" = on ]; then
      start_service
      before=$(program_ns)
      echo "$mode $(transfer $port) $(( $(program_ns) - before ))" | tee -a "$WORK/results"
      stop_service
    else
      echo "$mode $(transfer $port)" | tee -a "$WORK/results"
    fi
  done
done

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
for mode in off on; do
  printf '%-12s throughput %8.1f MB/s   CPU %6.3f s/GB   (medians)\n' "attached=$mode" \
    "$(awk -v m=$mode '$1==m {print $2}' "$WORK/results" | median)" \
    "$(awk -v m=$mode '$1==m {print $3}' "$WORK/results" | median)"
done
paste - - <"$WORK/results" >"$WORK/pairs"
printf 'attached/unattached, median of %d pairs: throughput %.3f, CPU per GB %.3f\n' "$ROUNDS" \
  "$(awk '{print $5 / $2}' "$WORK/pairs" | median)" "$(awk '{print $6 / $3}' "$WORK/pairs" | median)"
printf 'time in the eBPF programs: %.4f s per GB (median)\n' \
  "$(awk -v b="$BYTES" '{print $7 / 1e9 / (b / 1073741824)}' "$WORK/pairs" | median)"
