#!/usr/bin/env bash
# Benchmarks the process table twice: on the machine as it is, then with EXTRA (5000) more idle processes.
# Each round runs BuildProcessList against the /proc floor, and a one-lookup tool against pidof on the same
# program. The idle processes are this script's own children; exactly those PIDs are ended on the way out.
# Usage: bench/process_table.sh [build folder]   (default: build-bench, a release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
extra=${EXTRA:-5000}

# --as-needed keeps Qt out of the lookup tool's start-up: nothing it runs uses Qt.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESMENU_BENCH=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed >/dev/null
cmake --build "$dir" --target process_table_bench pidof_compare_bench

work=$(mktemp -d)
idle=()
target=""
cleanup() {
    if [ "${#idle[@]}" -gt 0 ]; then
        kill "${idle[@]}" 2>/dev/null || true
        wait "${idle[@]}" 2>/dev/null || true
    fi
    if [ -n "$target" ]; then
        kill "$target" 2>/dev/null || true
        wait "$target" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program both lookups search for: a copy of sleep under a name of its own.
cp "$(command -v sleep)" "$work/vesker.exe"
"$work/vesker.exe" infinity &
target=$!

# Waits until every listed PID runs the given program, so the rounds see settled processes.
wait_running() {
    local program=$1 deadline=$((SECONDS + 60))
    shift
    local list
    list=$(IFS=,; echo "$*")
    while [ "$(ps -o comm= -p "$list" | grep -cx "$program")" -lt "$#" ]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "processes did not start in time" >&2
            exit 1
        fi
        sleep 0.1
    done
}

round() {
    echo "== $1: $(find /proc -maxdepth 1 -name '[1-9]*' | wc -l) processes"
    # Interleaved repetitions, so that load from elsewhere on the machine falls on both sides alike.
    "$dir/bench/process_table_bench" --benchmark_min_time=0.5 --benchmark_color=false \
        --benchmark_enable_random_interleaving=true | grep -E "_median|floor =|queries per"
    "$dir/bench/pidof_compare_bench" "$work/vesker.exe" 30
}

wait_running vesker.exe "$target"
round "machine as it is"

for ((i = 0; i < extra; i++)); do
    sleep infinity &
    idle+=("$!")
done
printf '%s\n' "${idle[@]}" >"$work/idle.pids"
wait_running sleep "${idle[@]}"
round "with $extra extra idle processes"
