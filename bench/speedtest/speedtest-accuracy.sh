#!/usr/bin/env bash
# Accuracy and cost of the speed test over a shaped link between two network namespaces:
# near (the engine) and far (the local HTTP peer), joined by a veth pair. Each direction is
# shaped with tbf to the rate; the far side's egress also carries a netem delay, so the round
# trip is the delay. Where the kernel has no netem, the far peer holds every response back by
# the delay instead, which gives the same request round trip but leaves TCP's own round trip
# near zero. Checks download and upload within 5 % of the rate and the latency median
# within 2 ms of the delay; prints CPU time per 100 MB downloaded and peak extra memory.
# Usage (as root): speedtest-accuracy.sh <build dir> [download size in bytes, default 100000000]
# RATES="50 200" and DELAY_MS=20 choose the shaping, MTU=9000 the link's MTU, RUNS=3 the runs
# per rate (the medians are checked).
# The size is the configuration's downloadSizeBytes: 100 MB keeps the 200 Mbps transfer near
# 4 s, so the steady span after the first second is what is measured, and runs into the 8 s cap
# at 50 Mbps. tbf counts Ethernet, IP and TCP headers against the rate: 4.4 % of it at MTU 1500,
# which leaves nearly nothing of the 5 % for the measurement itself; 9000 leaves 0.7 %. The
# line "TCP payload ceiling" gives the highest rate any reader can see at the MTU, and "plain
# reader" what a bare socket reader measured on the same link just before each run, with the
# same arithmetic: what the link delivered, apart from the engine.
set -euo pipefail
BUILD=${1:?build directory}
SIZE=${2:-100000000}
RATES=${RATES:-"50 200"}
DELAY_MS=${DELAY_MS:-20}
MTU=${MTU:-9000}
RUNS=${RUNS:-3}
BENCH=$BUILD/bench/speedtest/brimly_speedtest_bench
PEER=$BUILD/bench/speedtest/brimly_speedtest_peer
NEAR=stnear$$
FAR=stfar$$
NIF=stn$$
FIF=stf$$
PORT=8080
PEER_PID=
OUT=$(mktemp -d)

cleanup() {
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null && wait "$PEER_PID" 2>/dev/null || true
  ip netns del "$NEAR" 2>/dev/null || true
  ip netns del "$FAR" 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT

ip netns add "$NEAR"
ip netns add "$FAR"
ip link add "$NIF" netns "$NEAR" mtu "$MTU" type veth peer name "$FIF" netns "$FAR" mtu "$MTU"
ip -n "$NEAR" link set lo up
ip -n "$FAR" link set lo up
ip -n "$NEAR" addr add 10.214.0.1/24 dev "$NIF"
ip -n "$FAR" addr add 10.214.0.2/24 dev "$FIF"
ip -n "$NEAR" link set "$NIF" up
ip -n "$FAR" link set "$FIF" up

# netem is a module some kernels lack.
if ip netns exec "$FAR" tc qdisc add dev "$FIF" root netem delay 1ms 2>/dev/null; then
  ip netns exec "$FAR" tc qdisc del dev "$FIF" root
  NETEM=1
  PEER_DELAY=0
else
  NETEM=0
  PEER_DELAY=$DELAY_MS
  echo "no netem in this kernel: the far peer delays each response by ${DELAY_MS} ms instead"
fi

ip netns exec "$FAR" "$PEER" 10.214.0.2 "$PORT" "$SIZE" 5 "$PEER_DELAY" > "$OUT/peer.log" 2>&1 &
PEER_PID=$!
for _ in $(seq 50); do grep -q listening "$OUT/peer.log" && break; sleep 0.1; done
grep -q listening "$OUT/peer.log" || { cat "$OUT/peer.log"; exit 1; }

FAILED=0
for RATE in $RATES; do
  # The bucket holds BURST_MS of the rate (at least 128 kB): a virtual machine's timers fire
  # late, and a bucket smaller than the lateness loses the tokens of every late dequeue, so
  # the link delivers less than its rate. Over a steady transfer the rate still bounds it;
  # only the first second, which the measurement leaves out, can run ahead.
  BURST=$(( RATE * 1000 * ${BURST_MS:-20} / 8 ))
  [ "$BURST" -lt 131072 ] && BURST=131072
  # Upload: near's egress. Download: far's egress, through the delay.
  ip netns exec "$NEAR" tc qdisc replace dev "$NIF" root tbf rate "${RATE}mbit" burst "$BURST" latency 100ms
  ip netns exec "$FAR" tc qdisc del dev "$FIF" root 2>/dev/null || true
  ip netns exec "$FAR" tc qdisc add dev "$FIF" root handle 1: tbf rate "${RATE}mbit" burst "$BURST" latency 100ms
  if [ "$NETEM" = 1 ]; then
    ip netns exec "$FAR" tc qdisc add dev "$FIF" parent 1:1 handle 10: netem delay "${DELAY_MS}ms" limit 100000
  fi

  for RUN in $(seq "$RUNS"); do
    ip netns exec "$NEAR" python3 - 10.214.0.2 "$PORT" "$SIZE" > "$OUT/plain$RUN.txt" <<'PY'
# One download read with plain blocking reads; the rate as the engine computes it.
import socket, sys, time
host, port, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
start = time.monotonic()
s = socket.create_connection((host, port))
s.settimeout(10)
s.sendall(b"GET /__down?bytes=%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (size, host.encode()))
buf = bytearray(4 << 20)
head, body, first_second, last = b"", 0, 0, 0.0
while body < size:
    now = time.monotonic() - start
    if now > 8:
        break
    n = s.recv_into(buf)
    if n == 0:
        break
    now = time.monotonic() - start
    if head is not None:
        head += bytes(buf[:n])
        end = head.find(b"\r\n\r\n")
        if end < 0:
            continue
        n, head = len(head) - end - 4, None
    body += n
    last = now
    if now <= 1:
        first_second = body
elapsed = time.monotonic() - start
if elapsed > 2 and body > first_second and last > 1:
    print(f"{(body - first_second) * 8 / 1e6 / (min(last, elapsed) - 1):.3f}")
else:
    print(f"{body * 8 / 1e6 / max(elapsed, 0.001):.3f}")
PY
    ip netns exec "$NEAR" "$BENCH" "http://10.214.0.2:$PORT/speedtest-config.json" > "$OUT/result$RUN.json" 2> "$OUT/cost$RUN.json"
  done
  python3 - "$RATE" "$DELAY_MS" "$SIZE" "$MTU" "$RUNS" "$OUT" <<'PY' || FAILED=1
import json, statistics, sys
rate, delay, size, mtu, runs, out = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
results = [json.load(open(f"{out}/result{i}.json")) for i in range(1, runs + 1)]
costs = [json.loads(open(f"{out}/cost{i}.json").read().strip().splitlines()[-1]) for i in range(1, runs + 1)]
ok = True
def check(name, values, target, tolerance, unit):
    global ok
    median = statistics.median(values)
    good = abs(median - target) <= tolerance
    ok = ok and good
    runs_text = ", ".join(f"{v:.2f}" for v in values)
    print(f"  {name:9s} median {median:8.2f} {unit:4s} (target {target:g} ± {tolerance:g}) {'ok' if good else 'OUT OF RANGE'}   runs: {runs_text}")
print(f"tbf {rate:g} Mbit/s, delay {delay:g} ms, MTU {mtu}, {size} bytes per transfer, {runs} runs")
plain = [float(open(f"{out}/plain{i}.txt").read()) for i in range(1, runs + 1)]
payload = (mtu - 52) / (mtu + 14)  # TCP payload with timestamps over the frame tbf counts
print(f"  TCP payload ceiling {rate * payload:.2f} Mbps ({payload * 100:.1f} % of the rate); plain reader download median "
      f"{statistics.median(plain):.2f} Mbps   runs: " + ", ".join(f"{v:.2f}" for v in plain))
check("download", [r["download"]["averageMbps"] for r in results], rate, rate * 0.05, "Mbps")
check("upload", [r["upload"]["averageMbps"] for r in results], rate, rate * 0.05, "Mbps")
check("latency", [r["latency"]["medianMillis"] for r in results], delay, 2, "ms")
print("            durations down " + ", ".join(f"{r['download']['duration']:.2f}" for r in results)
      + " s, up " + ", ".join(f"{r['upload']['duration']:.2f}" for r in results) + " s")
cpu = statistics.median(c["downloadCpuSecondsPer100MB"] for c in costs)
mem = max(c["peakExtraResidentKiB"] for c in costs) / 1024
print(f"  CPU per 100 MB downloaded, median {cpu:.3f} s (target < 0.15) {'ok' if cpu < 0.15 else 'OVER'}")
print(f"  peak extra resident memory, highest {mem:.2f} MB (target < 10) {'ok' if mem < 10 else 'OVER'}")
ok = ok and cpu < 0.15 and mem < 10
sys.exit(0 if ok else 1)
PY
done
exit $FAILED
