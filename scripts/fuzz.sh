#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with address and undefined-behaviour checks) and runs each
# one over its seed corpus, at most four at once:
#
#   scripts/fuzz.sh [--merge] [seconds-per-target]      (default 600 seconds)
#
# Each target lives beside the tests of the code it covers: tests/<area>/fuzz_<target>.cpp, its
# dictionary <target>.dict and its seeds in tests/<area>/corpus/<target>. New inputs collect in
# <build>/fuzz-runs/<target>/corpus; the seeds are only read, unless --merge asks to add the
# inputs that reach new coverage to them afterwards. A crash leaves its input as
# <build>/fuzz-runs/<target>/crash-* and makes the script fail; rerun it with
# <build>/tests/<area>/fuzz_<target> <that file>. The build folder is build-fuzz, or
# $LUMAPAD_FUZZ_BUILD.
source "$(dirname "$0")/lib.sh"
build=${LUMAPAD_FUZZ_BUILD:-$root/build-fuzz}
targets=(env live_session status_rules percent_encoding dbus_objects)
declare -A area=([env]=config [live_session]=monitor [status_rules]=monitor
                 [percent_encoding]=pairing [dbus_objects]=platform/linux)
parallel=4

merge=0
seconds=600
for arg in "$@"; do
    case $arg in
        --merge) merge=1 ;;
        -h | --help) sed -n '2,13p' "$0" | cut -c3-; exit 0 ;;
        '' | *[!0-9]*) echo "usage: $0 [--merge] [seconds-per-target]" >&2; exit 2 ;;
        *) seconds=$arg ;;
    esac
done

configure_fuzz "$build"
cmake --build "$build" --target lumapad_fuzzers

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# With AddressSanitizer's default 256 MB quarantine of freed blocks the resident size of a target
# keeps creeping up (over 1 GB in ten minutes, none of it leaked) until it meets libFuzzer's 2 GB
# limit on long runs; 64 MB still catches a use after free of anything an input touched.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
export LC_ALL=C.UTF-8

run_target() {
    local target=$1 out=$build/fuzz-runs/$1 tests=${area[$1]}
    mkdir -p "$out/corpus"
    rm -f "$out/rc"
    # -timeout: an input that takes seconds is a finding (pathological time), not patience.
    if "$build/tests/$tests/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 -dict="$root/tests/$tests/$target.dict" -artifact_prefix="$out/" \
        "$out/corpus" "$root/tests/$tests/corpus/$target" >"$out/log" 2>&1; then
        echo 0 >"$out/rc"
    else
        echo $? >"$out/rc"
    fi
}

echo "== running ${targets[*]} for ${seconds} s each, ${parallel} at once"
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    run_target "$target" &
done
wait

# The final figures of a run: libFuzzer's closing statistics and its last progress line.
final_stat() { sed -n "s/^stat::$2: *//p" "$1" | tail -1; }
progress_field() { grep -E '^#[0-9]+' "$1" | tail -1 | sed -n "s/.* $2: \([^ ]*\).*/\1/p"; }

failed=0
printf '%-18s %12s %10s %8s %8s %8s %8s  %s\n' target executions exec/s cov ft corpus rss_mb result
for target in "${targets[@]}"; do
    out=$build/fuzz-runs/$target
    result=ok
    if [[ $(cat "$out/rc" 2>/dev/null || echo 1) != 0 ]]; then
        result="FAILED: $(ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null |
            tr '\n' ' ')(see $out/log)"
        failed=1
    fi
    printf '%-18s %12s %10s %8s %8s %8s %8s  %s\n' "$target" \
        "$(final_stat "$out/log" number_of_executed_units)" \
        "$(final_stat "$out/log" average_exec_per_sec)" "$(progress_field "$out/log" cov)" \
        "$(progress_field "$out/log" ft)" "$(progress_field "$out/log" corp)" \
        "$(final_stat "$out/log" peak_rss_mb)" "$result"
done

if ((merge)); then
    for target in "${targets[@]}"; do
        tests=${area[$target]}
        echo "== merging new inputs of $target into tests/$tests/corpus/$target"
        "$build/tests/$tests/fuzz_$target" -merge=1 "$root/tests/$tests/corpus/$target" \
            "$build/fuzz-runs/$target/corpus" >"$build/fuzz-runs/$target/merge.log" 2>&1
        grep -E 'MERGE-OUTER: [0-9]+ new files' "$build/fuzz-runs/$target/merge.log" || true
    done
fi
exit "$failed"
