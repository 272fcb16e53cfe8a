#!/usr/bin/env bash
# Accuracy and cost of the speed test over a shaped link between two network namespaces:
# near (the engine) and far (the local HTTP peer), joined by a veth pair. Each direction is
# shaped with tbf to the rate; the far side's egress also carries a netem delay, so the round
# trip is the delay. Checks download and upload within 5 % of the rate and the latency median
# within 2 ms of the delay; prints CPU time per 100 MB downloaded and peak extra memory.
# Usage (as root): speedtest-accuracy.sh <build dir> [download size in bytes, default 26214400]
# RATES="50 200" and DELAY_MS=20 choose the shaping; MTU=1500 the link's MTU.
set -euo pipefail
BUILD=${1:?build directory}
SIZE=${2:-26214400}
RATES=${RATES:-"50 200"}
DELAY_MS=${DELAY_MS:-20}
MTU=${MTU:-1500}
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

ip netns exec "$FAR" "$PEER" 10.214.0.2 "$PORT" "$SIZE" > "$OUT/peer.log" 2>&1 &
PEER_PID=$!
for _ in $(seq 50); do grep -q listening "$OUT/peer.log" && break; sleep 0.1; done
grep -q listening "$OUT/peer.log" || { cat "$OUT/peer.log"; exit 1; }

FAILED=0
for RATE in $RATES; do
  # Upload: near's egress. Download: far's egress, through the delay.
  ip netns exec "$NEAR" tc qdisc replace dev "$NIF" root tbf rate "${RATE}mbit" burst 128kb latency 100ms
  ip netns exec "$FAR" tc qdisc del dev "$FIF" root 2>/dev/null || true
  ip netns exec "$FAR" tc qdisc add dev "$FIF" root handle 1: tbf rate "${RATE}mbit" burst 128kb latency 100ms
  ip netns exec "$FAR" tc qdisc add dev "$FIF" parent 1:1 handle 10: netem delay "${DELAY_MS}ms" limit 100000

  ip netns exec "$NEAR" "$BENCH" "http://10.214.0.2:$PORT/speedtest-config.json" > "$OUT/result.json" 2> "$OUT/cost.json"
  python3 - "$RATE" "$DELAY_MS" "$SIZE" "$MTU" "$OUT/result.json" "$OUT/cost.json" <<'PY' || FAILED=1
import json, sys
rate, delay, size, mtu = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
result = json.load(open(sys.argv[5]))
cost = json.loads(open(sys.argv[6]).read().strip().splitlines()[-1])
down, up, lat = result["download"], result["upload"], result["latency"]
ok = True
def check(name, value, target, tolerance, unit):
    global ok
    good = abs(value - target) <= tolerance
    ok = ok and good
    print(f"  {name:9s} {value:8.2f} {unit:4s} (target {target:g} ± {tolerance:g}) {'ok' if good else 'OUT OF RANGE'}")
print(f"tbf {rate:g} Mbit/s, netem {delay:g} ms, MTU {mtu}, {size} bytes per transfer")
check("download", down["averageMbps"], rate, rate * 0.05, "Mbps")
print(f"            {down['bytesTransferred']} bytes in {down['duration']:.2f} s")
check("upload", up["averageMbps"], rate, rate * 0.05, "Mbps")
print(f"            {up['bytesTransferred']} bytes in {up['duration']:.2f} s")
check("latency", lat["medianMillis"], delay, 2, "ms")
print("            samples " + ", ".join(f"{s:.1f}" for s in lat["samplesMillis"]))
cpu = cost["downloadCpuSecondsPer100MB"]
mem = cost["peakExtraResidentKiB"] / 1024
print(f"  CPU per 100 MB downloaded {cpu:.3f} s (target < 0.15) {'ok' if cpu < 0.15 else 'OVER'}")
print(f"  peak extra resident memory {mem:.2f} MB (target < 10) {'ok' if mem < 10 else 'OVER'}; whole test {cost['testCpuSeconds']:.2f} s CPU")
ok = ok and cpu < 0.15 and mem < 10
sys.exit(0 if ok else 1)
PY
done
exit $FAILED
