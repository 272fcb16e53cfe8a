#!/usr/bin/env bash
# The service's resident memory while it tracks many open sockets: PROCS processes each hold
# SOCKETS_EACH UDP sockets that have each sent one datagram over a veth pair; the service is asked
# for its status and a read (which walks them all) before its memory is read.
# Usage: trafficd-memory.sh BUILD_DIR [PROCS] [SOCKETS_EACH]   (root)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
PROCS=${2:-20}
EACH=${3:-500}
SERVICE=$BUILD/src/trafficd/brimly-trafficd
WORKLOAD=$BUILD/tests/trafficd/workload/trafficd_workload
TAG=trafficd-mem-$$
CGROOT=/sys/fs/cgroup
[ "$(stat -f -c %T $CGROOT)" = cgroup2fs ] || CGROOT=/sys/fs/cgroup/unified
CG=$CGROOT/$TAG
WORK=$(mktemp -d /tmp/$TAG.XXXXXX)
SERVICE_PID=
HOLDERS=()

cleanup() {
  for p in "${HOLDERS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  ip netns del "$TAG-a" 2>/dev/null || true
  ip netns del "$TAG-b" 2>/dev/null || true
  sleep 0.3
  [ -d "$CG" ] && rmdir "$CG"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir "$CG"
ip netns add "$TAG-a"
ip netns add "$TAG-b"
ip -n "$TAG-a" link add veth0 type veth peer name veth1 netns "$TAG-b"
ip -n "$TAG-a" addr add 10.215.0.1/24 dev veth0
ip -n "$TAG-b" addr add 10.215.0.2/24 dev veth1
ip -n "$TAG-a" link set veth0 up
ip -n "$TAG-b" link set veth1 up

"$SERVICE" --cgroup "$CG" --socket "$WORK/trafficd.sock" 2>"$WORK/service.log" &
SERVICE_PID=$!
for _ in $(seq 100); do [ -S "$WORK/trafficd.sock" ] && break; sleep 0.05; done
ask() { "$WORKLOAD" ask "$WORK/trafficd.sock" "$1"; }
ask '{"op":"read","client":"bench"}' >/dev/null
rss() { awk -v k="$1:" '$1==k {print $2}' "/proc/$SERVICE_PID/status"; }
echo "service idle: VmRSS $(rss VmRSS) kB, VmHWM $(rss VmHWM) kB (the peak is libbpf reading the kernel BTF at load)"

for i in $(seq "$PROCS"); do
  "$WORKLOAD" --cgroup "$CG" --netns "$TAG-a" hold-sockets 10.215.0.2 9 "$EACH" 600 >"$WORK/hold-$i" &
  HOLDERS+=($!)
  until grep -q ready "$WORK/hold-$i" 2>/dev/null; do sleep 0.05; done
done
echo "status: $(ask '{"op":"status"}')"
ask '{"op":"read","client":"bench"}' | head -c 200; echo
ask '{"op":"read","client":"bench"}' >/dev/null
echo "service with $((PROCS * EACH)) sockets: VmRSS $(rss VmRSS) kB, VmHWM $(rss VmHWM) kB"
