#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (unit, widget and end-to-end tests), then the
# unit and widget tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build-asan" -DVESMENU_SANITIZE=ON -DVESMENU_BENCH=OFF
(cd "$root/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest -L unit --output-on-failure -j "$jobs")

if [ -x "$root/scripts/fuzz.sh" ]; then "$root/scripts/fuzz.sh"; fi

"$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$jobs"
