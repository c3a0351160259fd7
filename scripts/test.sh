#!/usr/bin/env bash
# Installs what the project needs (every package set) and runs the whole test suite, in stages:
#
#   packages        the Debian packages of every set that are missing (scripts/setup-debian.sh)
#   package-sets    what each command installs on fresh Debian 12 and 13 (scripts/package-sets.sh)
#   build           the program, the tests and the benchmarks (GCC, warnings as errors)
#   tests           every test of that build, the real desktop shells included
#   sanitizers      a clang build (warnings as errors) of the program and the tests with
#                   AddressSanitizer and UndefinedBehaviorSanitizer, and every test again
#   tsan            the queue and scenario tests under ThreadSanitizer
#   fuzz            each fuzz target (clang) a short run over its corpus (scripts/fuzz.sh: long runs)
#   images          fresh Debian 12 and 13 machine images and the Debian 13 test image, cached
#                   (scripts/chroots.sh)
#   fresh-bookworm  the README's run command and the package on a fresh Debian 12
#   fresh-trixie    the same on a fresh Debian 13 (scripts/fresh-machine.sh)
#   trixie          build, tests and fuzz on Debian 13, in a chroot (scripts/suite-in-chroot.sh)
#
#   scripts/test.sh [stage...]      (every stage without one)
#
# The last four need root (or sudo), debootstrap and the network, and run beside the others: their
# downloads and their chroots' work overlap the builds here, their output lines marked
# "[debian]". A stage that fails fails the run; the stages that need it are skipped, the others
# still run. The end shows each stage's duration.
source "$(dirname "$0")/lib.sh"
jobs=$(nproc)
# The chroot scripts' folders for this run (scripts/chroots.sh).
export LUMAPAD_CI_RUN_ID=${LUMAPAD_CI_RUN_ID:-$$}
all_stages=(packages package-sets build tests sanitizers tsan fuzz images fresh-bookworm
    fresh-trixie trixie)
if [ $# -eq 0 ]; then
    stages=("${all_stages[@]}")
else
    for stage in "$@"; do
        [[ " ${all_stages[*]} " == *" $stage "* ]] ||
            { sed -n '2,24p' "$0" | cut -c3-; exit 2; }
    done
    stages=("$@")
fi
wanted() { [[ " ${stages[*]} " == *" $1 "* ]]; }

# Each stage's result and duration, also from the background: <stage> <status> <start> <seconds>.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# run_stage <stage> <function> [needed stage...]: the stage, when it is wanted and the stages it
# needs passed; its result recorded.
run_stage() {
    local stage=$1 function=$2 needed
    shift 2
    wanted "$stage" || return 0
    for needed in "$@"; do
        if wanted "$needed" && [ "$(cut -d' ' -f2 "$results/$needed" 2>/dev/null)" != passed ]; then
            echo "$stage skipped 0 0 (needs $needed)" >"$results/$stage"
            echo "== $stage: skipped, $needed did not pass"
            return 0
        fi
    done
    local started=$SECONDS status=passed
    echo "== $stage"
    "$function" || status=failed
    echo "$stage $status $started $((SECONDS - started))" >"$results/$stage"
    [ "$status" = passed ] || echo "== $stage FAILED"
}

# With root's rights: directly as root, else through sudo.
as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    else
        sudo --preserve-env=LUMAPAD_CI_CACHE,LUMAPAD_CI_IMAGE_DAYS,LUMAPAD_CI_RUN_ID "$@"
    fi
}

stage_packages() { "$root/scripts/setup-debian.sh"; }

stage_package_sets() { "$root/scripts/package-sets.sh"; }

stage_build() {
    "$root/scripts/build.sh" "$root/build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
}

stage_tests() {
    # Every shell of the real-shell suite was installed above; none may be skipped.
    LUMAPAD_REQUIRE_SHELLS=1 ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
}

stage_sanitizers() {
    # Debian's clang, with warnings as errors: this build is also the project's clang build.
    "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DLUMAPAD_SANITIZE=address,undefined -DLUMAPAD_BUILD_BENCH=OFF || return
    local desktop="e2e|reliability|soak" status=0
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -LE "nosan|$desktop" ||
        status=1
    # The programs on the virtual desktop run with the slow unwinder, so that the suppressions can
    # name Qt's own functions (Qt is built without frame pointers).
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=40 \
        ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L "$desktop" ||
        status=1
    unset LSAN_OPTIONS UBSAN_OPTIONS
    return $status
}

stage_tsan() {
    # Only the areas whose tests carry the label are built.
    "$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
        -DLUMAPAD_SANITIZE=thread -DLUMAPAD_BUILD_PROGRAM=OFF -DLUMAPAD_BUILD_BENCH=OFF \
        "-DLUMAPAD_TEST_AREAS=process;app;monitor;control;config" || return
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp \
        ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L tsan
}

stage_fuzz() {
    configure_fuzz "$root/build-fuzz" &&
        cmake --build "$root/build-fuzz" --parallel "$jobs" --target lumapad_fuzzers || return
    ASAN_OPTIONS=quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$root/build-fuzz" --output-on-failure -j "$jobs" -L fuzz
}

# The chroot stages. The images: both minimal ones first (the fresh machines need them), then the
# fresh machines' first downloads and the Debian 13 test image at once.
stage_images() {
    local pids=() pid status=0 test_image=""
    for release in bookworm trixie; do
        as_root "$root/scripts/chroots.sh" image "$release" minimal &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    [ $status = 0 ] || return 1
    if wanted trixie; then
        as_root "$root/scripts/chroots.sh" image trixie test &
        test_image=$!
    fi
    for release in bookworm trixie; do
        if wanted "fresh-$release"; then
            as_root "$root/scripts/fresh-machine.sh" "$release" prepare || status=1
        fi
    done
    [ -z "$test_image" ] || wait "$test_image" || status=1
    return $status
}

stage_fresh_bookworm() { as_root "$root/scripts/fresh-machine.sh" bookworm check; }
stage_fresh_trixie() { as_root "$root/scripts/fresh-machine.sh" trixie check; }
stage_trixie() { as_root "$root/scripts/suite-in-chroot.sh" trixie; }

chroot_lane() {
    run_stage images stage_images
    run_stage fresh-bookworm stage_fresh_bookworm images
    run_stage fresh-trixie stage_fresh_trixie images
    run_stage trixie stage_trixie images
}

run_stage packages stage_packages
lane=
if wanted images || wanted fresh-bookworm || wanted fresh-trixie || wanted trixie; then
    # Output lines of the chroot stages are marked, as they come beside the others'.
    { chroot_lane 2>&1 | sed -u 's/^/[debian] /'; } &
    lane=$!
fi
run_stage package-sets stage_package_sets
run_stage build stage_build
run_stage tests stage_tests build
run_stage sanitizers stage_sanitizers
run_stage tsan stage_tsan
run_stage fuzz stage_fuzz
[ -z "$lane" ] || wait "$lane"

echo "== stages (start and duration, min:s)"
failed=0
for stage in "${all_stages[@]}"; do
    wanted "$stage" || continue
    read -r _ status started seconds rest <"$results/$stage" 2>/dev/null ||
        { status=missing started=0 seconds=0 rest=; }
    printf '  %-15s %-8s at %3d:%02d  %3d:%02d %s\n' "$stage" "$status" $((started / 60)) \
        $((started % 60)) $((seconds / 60)) $((seconds % 60)) "$rest"
    [ "$status" = passed ] || failed=1
done
if [ $failed = 0 ]; then
    echo "== all stages passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
else
    echo "== FAILED after $((SECONDS / 60)) min $((SECONDS % 60)) s"
fi
exit $failed
