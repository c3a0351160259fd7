#!/usr/bin/env bash
# Runs the whole of .ci/run from a fresh clone of this repository's HEAD the way a slow or busy
# CI machine would, to prove that no test depends on the machine's speed. Not part of CI.
#
#   scripts/loaded-ci.sh --stress      every core busy: stress-ng --cpu $(nproc) beside it
#   scripts/loaded-ci.sh --two-cpus    the run restricted to CPUs 0 and 1 (taskset)
#
# The clone goes to a new temporary folder, with an empty ccache and an empty chroot cache of its
# own (a CI machine starts cold: its chroot images are made by debootstrap in the run). Prints the
# run's duration, exit status and stages at the end; the log is kept beside the clone.
source "$(dirname "$0")/lib.sh"
mode=${1:-}
case $mode in
    --stress | --two-cpus) ;;
    *) sed -n '2,10p' "$0" | cut -c3-; exit 2 ;;
esac
work=$(mktemp -d /tmp/lumapad-loaded-ci.XXXXXX)
git clone -q "$root" "$work/clone"
export CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work/clone LUMAPAD_CI_CACHE=$work/chroots
log=$work/ci.log
stress_pid=
if [ "$mode" = --stress ]; then
    command -v stress-ng >/dev/null || { echo "loaded-ci: stress-ng is missing" >&2; exit 1; }
    stress-ng --cpu "$(nproc)" --timeout 0 >/dev/null 2>&1 &
    stress_pid=$!
    trap 'kill "$stress_pid" 2>/dev/null || true' EXIT
    runner=()
else
    runner=(taskset -c 0,1)
fi
echo "loaded-ci $mode: $(git -C "$root" rev-parse --short HEAD), log $log"
started=$SECONDS
status=0
(cd "$work/clone" && "${runner[@]}" bash .ci/run) >"$log" 2>&1 || status=$?
elapsed=$((SECONDS - started))
echo "loaded-ci $mode: exit $status after $((elapsed / 60)) min $((elapsed % 60)) s"
grep -E '^(\[debian\] )?(== |[0-9]+% tests passed|  [a-z-]+ +(passed|failed|skipped) )' "$log" ||
    true
exit "$status"
