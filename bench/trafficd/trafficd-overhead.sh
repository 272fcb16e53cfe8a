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
TAG=trafficd-bench-$$
NET=10.214.0
STATS_WAS=$(sysctl -n kernel.bpf_stats_enabled)
extra_cleanup() { sysctl -q -w kernel.bpf_stats_enabled="$STATS_WAS" || true; }
. "$(dirname "$0")/sandbox.sh"

# One transfer; prints "MB/s CPU-seconds-per-GB".
transfer() {
  local port=$1
  local out=$WORK/sink-$port
  "$WORKLOAD" --cgroup "$CG" --netns "$TAG-b" tcp-sink "$NET.2" "$port" >"$out" &
  local sink=$!
  until grep -q ready "$out" 2>/dev/null; do sleep 0.05; done
  local source_out sink_out
  if ! source_out=$("$WORKLOAD" --cgroup "$CG" --netns "$TAG-a" tcp-source "$NET.2" "$port" "$BYTES"); then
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
