#!/usr/bin/env bash
# The test suite on another Debian release, in a chroot of its test image (a fresh minimal machine
# of that release with every package set installed by scripts/setup-debian.sh, cached by
# scripts/chroots.sh and made again when the sets change), in private PID, mount, IPC and network
# namespaces, from a clean copy of this source tree:
#
#   scripts/suite-in-chroot.sh <release>        (as root; CI runs it for trixie)
#
# There: the test command's stages "build" (its compiler, warnings as errors), "tests" (every test:
# unit, scenario, e2e on the virtual desktop, packaging, and the release's real desktop shells,
# ctest -L shells, each of them required) and "fuzz" (the fuzz targets over their corpus; the
# sanitizer stages stay the host's). The build cache is kept in the cache folder
# (ccache/<release>/). The whole output goes to build-chroots/suite-<release>/suite.log; the
# stages' lines and the failures are printed.
source "$(dirname "$0")/lib.sh"
source "$root/scripts/chroots.sh"
need_root suite-in-chroot
release=${1:-}
[[ " ${releases[*]} " == *" $release "* ]] || { sed -n '2,13p' "$0" | cut -c3-; exit 2; }
image=$cache/images/$release-test
logs=$root/build-chroots/suite-$release
log=$logs/suite.log
mkdir -p "$logs" "$cache/ccache/$release"

ensure_image "$release" test
echo "== the $release test image ready after $SECONDS s"

suite() {
    local run
    run=$(new_run "suite-$release")
    copy_source "$run" /root/lumapad
    echo "== the source tree copied after $SECONDS s"
    : >"$log"
    rm -f "$logs/status"
    {
        (in_chroot --lower "$image" --bind "$cache/ccache/$release" /root/.cache/ccache \
            --env CCACHE_DIR=/root/.cache/ccache --env CCACHE_BASEDIR=/root/lumapad \
            "$run" /root/lumapad/scripts/test.sh build tests fuzz)
        echo $? >"$logs/status"
    } 2>&1 | tee -a "$log" |
        grep --line-buffered -E '^(== |  [a-z-]+ +(passed|failed|skipped)|[0-9]+% tests|.*\*\*\*(Failed|Timeout|Exception|Not Run)|	 *[0-9]+ - )' ||
        true
    local status
    status=$(cat "$logs/status" 2>/dev/null || echo 1)
    if [ "$status" != 0 ]; then
        echo "suite-in-chroot $release: failed; the chroot is kept in $run, the log in $log" >&2
        return "$status"
    fi
    remove_tree "$run"
    echo "== the suite on $release passed after $SECONDS s"
}

with_image "$release-test" shared suite
