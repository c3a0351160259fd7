#!/usr/bin/env bash
# Installs what the project needs (every package set), reports what each command installs on a
# fresh Debian 12, builds the project, and runs the whole test suite: the normal build, then
# every test again under AddressSanitizer and UndefinedBehaviorSanitizer, then the queue and
# delegate scenario tests under ThreadSanitizer, then a short run of every fuzz target.
source "$(dirname "$0")/lib.sh"
"$root/scripts/setup-debian.sh"
jobs=$(nproc)

echo "== package sets on a fresh Debian 12"
"$root/scripts/package-sets.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
# Every shell of the real-shell suite was installed above; none may be skipped.
export LUMAPAD_REQUIRE_SHELLS=1
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMAPAD_SANITIZE=address,undefined -DLUMAPAD_BUILD_BENCH=OFF
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
desktop="e2e|reliability|soak"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE "nosan|$desktop"
# The programs on the virtual desktop run with the slow unwinder, so that the suppressions can
# name Qt's own functions (Qt is built without frame pointers).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=40 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L "$desktop"
unset LSAN_OPTIONS UBSAN_OPTIONS

echo "== queue and scenario tests under ThreadSanitizer"
# Only the areas whose tests carry the label are built.
"$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMAPAD_SANITIZE=thread -DLUMAPAD_BUILD_PROGRAM=OFF -DLUMAPAD_BUILD_BENCH=OFF \
    "-DLUMAPAD_TEST_AREAS=process;app;monitor;control;config"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L tsan
echo "== fuzz targets, a short run each over their corpus (scripts/fuzz.sh runs them for long)"
configure_fuzz "$root/build-fuzz"
cmake --build "$root/build-fuzz" --parallel "$jobs" --target lumapad_fuzzers
ASAN_OPTIONS=quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
echo "== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
