# Sourced by the trafficd benchmarks, with BUILD, TAG and NET (three octets, as 10.214.0) set:
# a private cgroup and two network namespaces, $TAG-a (NET.1) and $TAG-b (NET.2), joined by a
# veth pair; all of it is removed on exit, after extra_cleanup when the script defines one.
SERVICE=$BUILD/src/trafficd/brimly-trafficd
WORKLOAD=$BUILD/tests/trafficd/workload/trafficd_workload
CGROOT=/sys/fs/cgroup
[ "$(stat -f -c %T $CGROOT)" = cgroup2fs ] || CGROOT=/sys/fs/cgroup/unified
CG=$CGROOT/$TAG
WORK=$(mktemp -d "/tmp/$TAG.XXXXXX")
SERVICE_PID=

sandbox_cleanup() {
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  stop_service
  ip netns del "$TAG-a" 2>/dev/null || true
  ip netns del "$TAG-b" 2>/dev/null || true
  if [ -d "$CG" ]; then
    for p in $(cat "$CG/cgroup.procs"); do kill "$p" 2>/dev/null || true; done
    sleep 0.3
    rmdir "$CG"
  fi
  rm -rf "$WORK"
}
trap sandbox_cleanup EXIT

# The service on the private cgroup, answering on a socket of its own.
start_service() {
  "$SERVICE" --cgroup "$CG" --socket "$WORK/trafficd.sock" 2>>"$WORK/service.log" &
  SERVICE_PID=$!
  for _ in $(seq 100); do [ -S "$WORK/trafficd.sock" ] && return; sleep 0.05; done
  cat "$WORK/service.log"
  exit 1
}
stop_service() {
  [ -n "$SERVICE_PID" ] || return 0
  kill "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=
}

mkdir "$CG"
ip netns add "$TAG-a"
ip netns add "$TAG-b"
ip -n "$TAG-a" link add veth0 type veth peer name veth1 netns "$TAG-b"
ip -n "$TAG-a" addr add "$NET.1/24" dev veth0
ip -n "$TAG-b" addr add "$NET.2/24" dev veth1
ip -n "$TAG-a" link set veth0 up
ip -n "$TAG-b" link set veth1 up
