#!/usr/bin/env bash
# The paths a new user takes, on a fresh Debian machine of a release (debootstrap --variant=minbase,
# the image cached by scripts/chroots.sh, a fresh copy each run), in this order:
#   1. the README's run command, `scripts/run-demo.sh --virtual`, in a clean copy of this source
#      tree, until its icon is in the tray;
#   2. the package made by `scripts/make-package.sh` in another clean copy, installed with
#      `apt install ./build-pkg/packages/lumapad-menu-client_*.deb`, and started from its
#      installed desktop entry (scripts/start-from-entry.py) until its icon is in a tray.
#
#   scripts/fresh-machine.sh <release> [prepare|check]     (as root; both steps without one)
#
# "prepare" makes the copy and installs what the run command installs first (its own first step,
# scripts/setup-debian.sh run virtual, with the network); it downloads, and the test command runs
# it beside the builds. "check" does the rest: the demo's build and start, and everything after
# it, run in a network namespace of their own (the demo's stop script ends what listens on the
# backend's ports) except the package's build and installation, which may fetch packages. The
# logs go to build-chroots/fresh-<release>/; each step's figures are printed.
source "$(dirname "$0")/lib.sh"
source "$root/scripts/chroots.sh"
need_root fresh-machine
release=${1:-}
step=${2:-all}
[[ " ${releases[*]} " == *" $release "* ]] && [[ $step =~ ^(prepare|check|all)$ ]] ||
    { sed -n '2,17p' "$0" | cut -c3-; exit 2; }
image=$cache/images/$release-minimal
logs=$root/build-chroots/fresh-$release
run=$(run_folder "fresh-$release")
mkdir -p "$logs"

# step <what> <log> <command...>: one step's command, its output in the log; on failure the
# end of the log is shown.
step() {
    local what=$1 log=$logs/$2
    shift 2
    ("$@") >>"$log" 2>&1 && return 0
    echo "fresh-machine $release: $what failed; the end of $log:" >&2
    tail -30 "$log" >&2
    return 1
}

prepare() {
    run=$(new_run "fresh-$release")
    rm -f "$logs"/*.log
    cat "$image/.complete" >"$run/image"
    copy_source "$run" /root/lumapad
    local started=$SECONDS
    step "the run command's packages" install.log \
        in_chroot --net --lower "$image" "$run" /root/lumapad/scripts/setup-debian.sh run virtual
    read -r count download installed < <(changes "$image" "$run")
    echo "run-demo.sh --virtual's packages: $count packages ($download MB download," \
        "$installed MB installed) in $((SECONDS - started)) s" | tee "$run/prepared"
}

check() {
    # A copy made from an image that has been made again since is made again too.
    if [ ! -f "$run/prepared" ] || ! cmp -s "$run/image" "$image/.complete"; then
        prepare
    fi
    local seconds started
    seconds=$(until_line "The icon is in the tray." 3600 "$logs/run-demo.log" \
        in_chroot --lower "$image" "$run" /root/lumapad/scripts/run-demo.sh --virtual) ||
        { echo "fresh-machine $release: run-demo.sh --virtual showed no icon; the end of" \
            "$logs/run-demo.log:" >&2; tail -30 "$logs/run-demo.log" >&2; return 1; }
    echo "run-demo.sh --virtual: built and showed the icon in $seconds s"

    copy_source "$run" /root/lumapad-package
    started=$SECONDS
    step "make-package.sh" package.log in_chroot --net --lower "$image" "$run" \
        /root/lumapad-package/scripts/make-package.sh
    echo "make-package.sh: the package in $((SECONDS - started)) s"
    started=$SECONDS
    step "apt install of the package" package.log in_chroot --net --lower "$image" "$run" \
        /usr/bin/env DEBIAN_FRONTEND=noninteractive /bin/bash -c \
        'cd /root/lumapad-package && apt install -y ./build-pkg/packages/lumapad-menu-client_*.deb'
    echo "apt install ./build-pkg/packages/lumapad-menu-client_*.deb: $((SECONDS - started)) s"
    local entry
    entry=$(in_chroot --lower "$image" "$run" dpkg -L lumapad-menu-client |
        grep -m1 '^/usr/share/applications/.*\.desktop$') ||
        { echo "fresh-machine $release: the package installs no desktop entry" >&2; return 1; }
    started=$SECONDS
    step "the start from $entry" entry.log in_chroot --lower "$image" "$run" \
        /usr/bin/python3 /root/lumapad-package/scripts/start-from-entry.py "$entry"
    echo "started from $entry: the icon in the tray after $((SECONDS - started)) s"
    remove_tree "$run"
}

ensure_image "$release" minimal
case $step in
    prepare) with_image "$release-minimal" shared prepare ;;
    check) with_image "$release-minimal" shared check ;;
    all) with_image "$release-minimal" shared prepare && with_image "$release-minimal" shared check ;;
esac
