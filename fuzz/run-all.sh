#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan and UBSan) and runs each for SECONDS. What a run finds that
# adds coverage is merged into the target's committed corpus; a crash, leak, time-out or
# out-of-memory input is kept under the build folder and the script exits 1.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: fuzz/run-all.sh [-j JOBS] [-B BUILD_DIR] SECONDS [TARGET...]

Builds every fuzz target with clang (CXX, default clang++) in BUILD_DIR (default build-fuzz),
runs each for SECONDS, or only the TARGETs named, JOBS at a time (default 1), merges what each
run found into its corpus under fuzz/, and prints executions, coverage and findings per target.

Exits 1 when a run found a crash, leak, time-out or out-of-memory input (saved in
BUILD_DIR/fuzz-findings/TARGET/), 2 on a usage or build error.
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
jobs=1
if [ "${1:-}" = "--help" ]; then
    usage
    exit 0
fi
while getopts "j:B:h" option; do
    case "$option" in
    j) jobs=$OPTARG ;;
    B) build=$(realpath -m "$OPTARG") ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]] || ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    usage >&2
    exit 2
fi
seconds=$1
shift
wanted=("$@")

if ! command -v "${CXX:-clang++}" >/dev/null; then
    echo "${CXX:-clang++} not found; ./scripts/install-deps.sh --fuzz installs clang" >&2
    exit 2
fi
CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja -DBRIMLY_BUILD_FUZZ=ON -DBRIMLY_BUILD_TESTS=OFF >/dev/null \
    || { echo "Configuring $build failed" >&2; exit 2; }
cmake --build "$build" || { echo "Building the fuzz targets failed" >&2; exit 2; }

names=() binaries=() corpora=()
while IFS=$'\t' read -r name binary corpus; do
    [ -n "$name" ] || continue
    if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qxF "$name"; then
        continue
    fi
    names+=("$name") binaries+=("$binary") corpora+=("$corpus")
done <"$build/fuzz-targets.tsv"
if [ ${#names[@]} -eq 0 ]; then
    echo "No fuzz target matches: ${wanted[*]}" >&2
    exit 2
fi
for name in "${wanted[@]}"; do
    if ! printf '%s\n' "${names[@]}" | grep -qxF "$name"; then
        echo "No fuzz target named $name" >&2
        exit 2
    fi
done

logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
mkdir -p "$logs"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Runs one target and writes its figures to $results/NAME as
# "executions cov ft corpus-before corpus-after findings".
run_one() {
    local name=$1 binary=$2 corpus=$3
    local log="$logs/$name.log" found="$findings/$name" work
    work=$(mktemp -d)
    rm -rf "$found"
    mkdir -p "$found"
    local before
    before=$(find "$corpus" -type f | wc -l)
    # New inputs go into the first folder; the committed corpus only seeds the run.
    "$binary" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 -artifact_prefix="$found/" \
        "$work" "$corpus" >"$log" 2>&1 || true
    # Only inputs that reach code the corpus does not (not merely new hit counts) join it, which
    # keeps the committed corpus small.
    "$binary" -merge=1 -use_counters=0 -artifact_prefix="$found/" "$corpus" "$work" >"$logs/$name.merge.log" 2>&1 || true
    rm -rf "$work"
    local after executions cov ft count
    after=$(find "$corpus" -type f | wc -l)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -n 1 | cut -d' ' -f2)
    ft=$({ grep -o 'ft: [0-9]*' "$log" || true; } | tail -n 1 | cut -d' ' -f2)
    count=$(find "$found" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    # A run that stopped on a sanitizer report without an artifact still counts.
    if [ "$count" -eq 0 ] && grep -qE '^==[0-9]+==ERROR|runtime error:|deadly signal' "$log"; then
        count=1
    fi
    echo "${executions:-?} ${cov:-?} ${ft:-?} $before $after $count" >"$results/$name"
}

echo "Running ${#names[@]} fuzz targets for $seconds s each, $jobs at a time; logs in $logs"
for i in "${!names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_one "${names[$i]}" "${binaries[$i]}" "${corpora[$i]}" &
done
wait

status=0
printf '\n%-32s %12s %7s %8s %13s %8s\n' target executions cov ft corpus findings
for i in "${!names[@]}"; do
    name=${names[$i]}
    read -r executions cov ft before after count <"$results/$name"
    printf '%-32s %12s %7s %8s %13s %8s\n' "$name" "$executions" "$cov" "$ft" "$before -> $after" "$count"
    if [ "$count" != 0 ]; then
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo
    echo "Findings (replay one with: BINARY FILE):"
    for name in "${names[@]}"; do
        find "$findings/$name" -type f | sed "s|^|  $name: |"
        grep -m 3 -E 'ERROR|runtime error:|deadly signal' "$logs/$name.log" | sed 's/^/    /' || true
    done
fi
exit "$status"
