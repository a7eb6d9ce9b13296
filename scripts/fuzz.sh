#!/usr/bin/env bash
# Builds the process-table fuzz target with clang into build-fuzz/ and runs it for a bounded time
# (FUZZ_SECONDS, 60 by default), starting from the hand-made buffers in fuzz/seeds. Exits non-zero when the
# fuzzer finds a crash, a hang or a leak.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
seconds=${FUZZ_SECONDS:-60}

cmake -S "$root/fuzz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir"

mkdir -p "$dir/corpus" "$dir/artifacts"
"$dir/process_table_fuzz" "$dir/corpus" "$root/fuzz/seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/"
