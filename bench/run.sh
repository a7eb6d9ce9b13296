#!/usr/bin/env bash
# Builds every benchmark in Release and runs them. Each prints its ratio against a floor or a peer measured
# in the same run, alternating the two sides and comparing medians.
# Usage: bench/run.sh [--quick] [--no-xvfb] [build folder]   (default: build-bench)
#   --quick     fewer runs, for a first look
#   --no-xvfb   only the offscreen platform, even when Xvfb is installed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=()
xvfb=1
dir=$root/build-bench
for arg in "$@"; do
    case $arg in
    --quick) quick=(--quick) ;;
    --no-xvfb) xvfb=0 ;;
    -*)
        echo "usage: $0 [--quick] [--no-xvfb] [build folder]" >&2
        exit 2
        ;;
    *) dir=$arg ;;
    esac
done

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESMENU_WERROR=ON -DVESMENU_BENCH=ON >/dev/null
cmake --build "$dir" --target benchmarks

echo "== start, list and memory (offscreen)"
QT_QPA_PLATFORM=offscreen "$dir/bench/startup_bench" "${quick[@]}"
echo
echo "== request to started game"
QT_QPA_PLATFORM=offscreen "$dir/bench/game_start_bench" ${quick:+--runs 60}

echo
echo "== settings file of 25 and 100 MiB"
"$dir/bench/inifile_bench" "${quick[@]}"

if [ "$xvfb" = 1 ] && command -v Xvfb >/dev/null; then
    echo
    echo "== start to first paint in Xvfb (xcb, no window manager)"
    displayFile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayFile" 2>/dev/null &
    xvfbPid=$!
    trap 'kill "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; rm -f "$displayFile"' EXIT
    for _ in $(seq 100); do
        [ -s "$displayFile" ] && break
        sleep 0.1
    done
    if [ -s "$displayFile" ]; then
        for part in 1 5; do
            DISPLAY=":$(cat "$displayFile")" QT_QPA_PLATFORM=xcb "$dir/bench/startup_bench" --only "$part" \
                "${quick[@]}"
        done
    else
        echo "Xvfb did not start; skipped"
    fi
fi

if [ -x "$root/bench/process_table.sh" ]; then
    echo
    echo "== process table"
    # Its own build folder: it links with other options, and sharing one would rebuild everything each time.
    "$root/bench/process_table.sh" "$dir-process-table"
fi
