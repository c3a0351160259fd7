#!/bin/bash
# run-in-chroot.sh <chroot> [--build <folder>] [--jobs <n>] [ctest options...]
# run-in-chroot.sh <chroot> --command <program> [arguments...]
#
# The real-shell suite (ctest -L shells) inside a Debian chroot of another release (a
# debootstrap folder: Debian 13's shells on a Debian 12 machine), as root:
#
# - the chroot gets PID and mount namespaces of its own (the host's network, for apt), fresh
#   /proc, /sys, /tmp, /run and /dev/shm, and this repository bind-mounted at the same path,
#   so a build folder's paths mean the same inside and outside;
# - inside, the packages of every set are installed for the chroot's release where missing
#   (scripts/setup-debian.sh: nothing to do and no network once they are there);
# - the program is built in the build folder (default: build-<release>-shells in the
#   repository) unless it is already, by the chroot's compiler, with ccache when installed;
# - ctest -L shells runs there with every shell required (a missing one fails), with the
#   options given; the screenshots land in <build>/tests/e2e/shell-screenshots/.
#
# With --command, the program is run in the same chroot instead (a shell, a single test).
# The exit status is ctest's (or the command's).
set -euo pipefail

usage() {
    sed -n '2,3p' "$0" | sed 's/^# //' >&2
    exit 2
}

[ $# -ge 1 ] || usage
chroot_dir=$(cd "$1" && pwd)
shift
repo=$(cd "$(dirname "$0")/../../.." && pwd)
build="" jobs=$(nproc) command=()
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --command) shift; command=("$@"); [ ${#command[@]} -gt 0 ] || usage; set --; break ;;
        --help|-h) usage ;;
        *) break ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    echo "run-in-chroot: needs root (namespaces, mounts, chroot)" >&2
    exit 2
fi
if [ ! -x "$chroot_dir/bin/bash" ] || [ ! -f "$chroot_dir/etc/os-release" ]; then
    echo "run-in-chroot: $chroot_dir holds no Debian system" >&2
    exit 2
fi

# shellcheck source=scripts/lib.sh
source "$repo/scripts/lib.sh"
release=$(this_release "$chroot_dir")
[ -n "$build" ] || build=$repo/build-$release-shells
mkdir -p "$build"
build=$(cd "$build" && pwd)

# The inside's own part: what runs in the chroot, with the repository at its path.
inside() {
    cd "$repo"
    scripts/setup-debian.sh
    if [ ${#command[@]} -gt 0 ]; then
        exec "${command[@]}"
    fi
    # shellcheck source=scripts/lib.sh
    source scripts/lib.sh
    if [ -f "$build/CMakeCache.txt" ]; then
        # A folder of its own (the CI stage's build): configured again as it is, which
        # settles the tests' namespaces and the release's shell runs here.
        cmake "$build" >/dev/null
    else
        configure "$build" -DLUMAPAD_BUILD_BENCH=OFF
    fi
    # The program and its artwork only: the shells' tests drive nothing else.
    cmake --build "$build" --parallel "$jobs" --target LumapadMenuClient
    # Every shell of the release was installed above; none may be skipped.
    export LUMAPAD_REQUIRE_SHELLS=1
    exec ctest --test-dir "$build" -L shells --output-on-failure -j "$jobs" "$@"
}

# The mounts, made in the new mount namespace only (they end with it).
mounts() {
    mount --make-rprivate /
    # The chroot's / a mount point of its own: the tests' unshare --mount-proc changes the
    # propagation of /, which fails (EINVAL) on a folder that is no mount.
    mount --bind "$chroot_dir" "$chroot_dir"
    mount -t proc proc "$chroot_dir/proc"
    mount -t sysfs sysfs "$chroot_dir/sys"
    mount --rbind /dev "$chroot_dir/dev"
    mount --make-rprivate "$chroot_dir/dev"
    # The host's /dev/shm would be shared with the host's own sessions.
    mount -t tmpfs -o mode=1777 tmpfs "$chroot_dir/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$chroot_dir/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$chroot_dir/run"
    local folder
    for folder in "$repo" "$build"; do
        case $folder/ in "$repo"/*) [ "$folder" = "$repo" ] || continue ;; esac
        mkdir -p "$chroot_dir$folder"
        mount --bind "$folder" "$chroot_dir$folder"
    done
    # The name servers for apt, as the host has them.
    if [ -e /etc/resolv.conf ]; then
        cp -L /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
    fi
}

if [ "${LUMAPAD_IN_CHROOT:-}" = "$chroot_dir" ]; then
    # Second stage: in the new namespaces, before the chroot.
    mounts
    exec chroot "$chroot_dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${CI:+CI=$CI} /bin/bash -c "$(declare -f inside); $(declare -p repo build jobs command);
            inside \"\$@\"" inside "$@"
fi

LUMAPAD_IN_CHROOT=$chroot_dir exec unshare --pid --fork --mount --kill-child \
    "$0" "$chroot_dir" --build "$build" --jobs "$jobs" \
    ${command[@]:+--command "${command[@]}"} "$@"
