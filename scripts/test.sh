#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the whole test suite: the normal build,
# then every test again under AddressSanitizer and UndefinedBehaviorSanitizer, then the queue
# and delegate scenario tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-debian.sh"
jobs=$(nproc)

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMAPAD_SANITIZE=address,undefined -DLUMAPAD_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$root/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE nosan

echo "== queue and scenario tests under ThreadSanitizer"
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMAPAD_SANITIZE=thread -DLUMAPAD_BUILD_PROGRAM=OFF -DLUMAPAD_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L tsan
echo "== all tests passed"
