#!/usr/bin/env bash
# The service's resident memory while it tracks many open sockets: PROCS processes each hold
# SOCKETS_EACH UDP sockets that have each sent one datagram over a veth pair; the service is asked
# for its status and a read (which walks them all) before its memory is read.
# Usage: trafficd-memory.sh BUILD_DIR [PROCS] [SOCKETS_EACH]   (root)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
PROCS=${2:-20}
EACH=${3:-500}
TAG=trafficd-mem-$$
NET=10.215.0
HOLDERS=()
extra_cleanup() { for p in "${HOLDERS[@]}"; do kill "$p" 2>/dev/null || true; done; }
. "$(dirname "$0")/sandbox.sh"

start_service
ask() { "$WORKLOAD" ask "$WORK/trafficd.sock" "$1"; }
ask '{"op":"read","client":"bench"}' >/dev/null
rss() { awk -v k="$1:" '$1==k {print $2}' "/proc/$SERVICE_PID/status"; }
echo "service idle: VmRSS $(rss VmRSS) kB, VmHWM $(rss VmHWM) kB (the peak is libbpf reading the kernel BTF at load)"

for i in $(seq "$PROCS"); do
  "$WORKLOAD" --cgroup "$CG" --netns "$TAG-a" hold-sockets "$NET.2" 9 "$EACH" 600 >"$WORK/hold-$i" &
  HOLDERS+=($!)
  until grep -q ready "$WORK/hold-$i" 2>/dev/null; do sleep 0.05; done
done
echo "status: $(ask '{"op":"status"}')"
ask '{"op":"read","client":"bench"}' | head -c 200; echo
ask '{"op":"read","client":"bench"}' >/dev/null
echo "service with $((PROCS * EACH)) sockets: VmRSS $(rss VmRSS) kB, VmHWM $(rss VmHWM) kB"
