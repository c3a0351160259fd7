# shellcheck shell=bash
# Sourced after lib.sh by the scripts that work in Debian chroots (scripts/package-sets.sh
# --chroot, scripts/fresh-machine.sh, scripts/suite-in-chroot.sh): the cache folder they own,
# images of fresh Debian machines made once by debootstrap and kept there, copies of them for one
# use, and commands run inside in namespaces of their own. The chroots need root.
#
# The cache ($LUMAPAD_CI_CACHE, by default /var/cache/lumapad-ci):
#   images/<release>-<kind>/   a machine image: "minimal" (debootstrap --variant=minbase), "ci"
#                              (the CI machine's image, scripts/fresh-images/), "test" (minimal
#                              with every package set installed by scripts/setup-debian.sh);
#                              its .complete stamp names what it was made from
#   images/<name>.lock         taken shared while an image is used, exclusive while it is made
#   runs/<name>.<id>/          one use of an image: an overlay (upper/, work/, root/)
#   ccache/<release>/          the build cache of the chroots of that release
#   apt/<release>/             that release's package lists, for apt's resolution on this host

cache=${LUMAPAD_CI_CACHE:-/var/cache/lumapad-ci}
# A cached image older than this many days is made again, so that a "fresh" machine gets what the
# mirror serves now (security updates, point releases).
image_days=${LUMAPAD_CI_IMAGE_DAYS:-7}

need_root() {
    [ "$(id -u)" = 0 ] || { echo "$1: run it as root (debootstrap, chroot, namespaces)" >&2; exit 1; }
}

# mirror_of <suite>: the address this machine's apt sources fetch that Debian suite from. A
# release the sources do not name ("trixie" on a Debian 12 machine) comes from the address of
# this machine's own release of the same kind (bookworm-security's for trixie-security): one
# archive serves every release.
mirror_of() {
    local suite=$1 uri kind own
    # shellcheck disable=SC2016 # apt's own placeholders
    uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v suite="$suite" '$2 == suite { print $1; exit }')
    if [ -z "$uri" ]; then
        kind=${suite#*-}
        [ "$kind" != "$suite" ] || kind=""
        own=$(this_release)
        if [ -n "$own" ] && [ "${suite%%-*}" != "$own" ]; then
            mirror_of "$own${kind:+-$kind}"
            return
        fi
        case $kind in
            security) uri=http://deb.debian.org/debian-security/ ;;
            *) uri=http://deb.debian.org/debian/ ;;
        esac
    fi
    echo "${uri%/}"
}

# sources_of <release>: the apt sources of a Debian machine of that release, from this machine's
# mirrors: the release, its updates and its security updates.
sources_of() {
    local suite
    for suite in "$1" "$1-updates" "$1-security"; do
        echo "deb $(mirror_of "$suite") $suite main"
    done
}

# remove_tree <folder>: removes a chroot folder. A debootstrap that was interrupted leaves the
# host's /proc (and sometimes /sys, /dev/pts) mounted inside it; those are unmounted first, deepest
# first, and the removal never crosses into another file system, so a mount that would not go is
# left alone instead of emptied.
remove_tree() {
    local folder=$1 mount
    [ -e "$folder" ] || return 0
    folder=$(cd "$folder" && pwd -P)
    awk -v base="$folder/" 'index($2 "/", base) == 1 { print $2 }' /proc/self/mounts | sort -r |
        while IFS= read -r mount; do
            umount -l "$mount" 2>/dev/null || true
        done
    rm -rf --one-file-system "$folder"
}

# in_chroot [--net] [--lower <image>] [--bind <host folder> <folder inside>]... [--env N=V]...
#           <root> <command...>
# Runs the command as root in the chroot <root>, in PID, mount and IPC namespaces of its own
# and, unless --net, a network namespace with only loopback (the backend's ports, the stop
# script's pkill and the X servers' abstract sockets stay inside); with /proc, /sys, /dev and an
# empty /dev/shm mounted. With --lower, <root> is a run folder (runs/<name>.<id>) and the chroot
# is an overlay of the image over its upper/ layer: the image stays as it is. The environment is
# that of a root login (HOME, LANG=C.UTF-8, PATH) and the --env variables. Ends with everything
# it started. Replaces the calling shell: call it in a subshell.
in_chroot() {
    local network=private lower="" binds=() environment=()
    while [ $# -gt 0 ]; do
        case $1 in
            --net) network=net; shift ;;
            --lower) lower=$2; shift 2 ;;
            --bind) binds+=("$2" "$3"); shift 3 ;;
            --env) environment+=("$2"); shift 2 ;;
            *) break ;;
        esac
    done
    local folder=$1
    shift
    local flags=(--pid --fork --mount --ipc --kill-child)
    [ "$network" = net ] || flags+=(--net)
    exec unshare "${flags[@]}" /bin/bash -c '
        set -e
        folder=$1 network=$2 lower=$3 bind_count=$4
        shift 4
        binds=("${@:1:bind_count}")
        shift "$bind_count"
        environment_count=$1
        shift
        environment=("${@:1:environment_count}")
        shift "$environment_count"
        mount --make-rprivate /
        root=$folder
        if [ -n "$lower" ]; then
            root=$folder/root
            mkdir -p "$folder/upper" "$folder/work" "$root"
            mount -t overlay overlay \
                -o "lowerdir=$lower,upperdir=$folder/upper,workdir=$folder/work" "$root"
        fi
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
        mount -t sysfs sysfs "$root/sys"
        for ((i = 0; i < ${#binds[@]}; i += 2)); do
            mkdir -p "$root${binds[i + 1]}"
            mount --bind "${binds[i]}" "$root${binds[i + 1]}"
        done
        [ "$network" = net ] || ip link set lo up
        exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb USER=root \
            LOGNAME=root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            "${environment[@]}" "$@"
    ' in-chroot "$folder" "$network" "$lower" "${#binds[@]}" "${binds[@]}" \
        "${#environment[@]}" "${environment[@]}" "$@"
}

# with_image <image name> <shared|exclusive> <command...>: the command with the image's lock held.
with_image() {
    local name=$1 mode=$2
    shift 2
    mkdir -p "$cache/images"
    (
        flock "--$mode" 9
        "$@"
    ) 9>"$cache/images/$name.lock"
}

# image_recipe <release> <kind>: what an image is made from; a cached image whose stamp says
# otherwise is made again. The test image follows the package sets of its release.
image_recipe() {
    local release=$1 kind=$2
    echo "recipe 1: $release $kind $(sources_of "$release" | tr '\n' ' ')"
    case $kind in
        ci) sha256sum <"$root/scripts/fresh-images/$release-ci.txt" | cut -d' ' -f1 ;;
        test) set_lines "$release" | sha256sum | cut -d' ' -f1 ;;
    esac
}

image_current() {
    local folder=$cache/images/$1-$2
    [ -f "$folder/.complete" ] && [ "$(cat "$folder/.complete")" = "$(image_recipe "$1" "$2")" ] &&
        [ -z "$(find "$folder/.complete" -mtime "+$image_days")" ]
}

# ensure_image <release> <kind>: the image images/<release>-<kind>, made when it is missing, was
# made from other sets or sources, or is older than $image_days days. Its log is beside it.
ensure_image() {
    local release=$1 kind=$2
    image_current "$release" "$kind" && return 0
    with_image "$release-$kind" exclusive make_image "$release" "$kind"
}

make_image() {
    local release=$1 kind=$2
    image_current "$release" "$kind" && return 0
    local folder=$cache/images/$release-$kind log=$cache/images/$release-$kind.log
    local new=$folder.new started=$SECONDS
    remove_tree "$new"
    : >"$log"
    if [ "$kind" = minimal ]; then
        debootstrap --variant=minbase "$release" "$new" "$(mirror_of "$release")" >>"$log" 2>&1 ||
            { tail -20 "$log" >&2; return 1; }
        sources_of "$release" >"$new/etc/apt/sources.list"
        # Services are never started inside, as in any chroot.
        printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
        chmod +x "$new/usr/sbin/policy-rc.d"
        (in_chroot --net "$new" apt-get update -qq) >>"$log" 2>&1 ||
            { tail -20 "$log" >&2; return 1; }
    else
        # The other kinds start from a fresh minimal image of the same release.
        ensure_image "$release" minimal
        with_image "$release-minimal" shared cp -a "$cache/images/$release-minimal" "$new"
        rm -f "$new/.complete"
        if [ "$kind" = ci ]; then
            local names
            names=$(grep -v '^#' "$root/scripts/fresh-images/$release-ci.txt")
            # shellcheck disable=SC2086 # one name a word
            (in_chroot --net "$new" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install \
                -y -qq --no-install-recommends $names) >>"$log" 2>&1 ||
                { tail -20 "$log" >&2; return 1; }
        else
            # The test command's own installation step, as on a fresh machine.
            (in_chroot --net --bind "$root" /root/lumapad-source "$new" \
                /root/lumapad-source/scripts/setup-debian.sh) >>"$log" 2>&1 ||
                { tail -20 "$log" >&2; return 1; }
            rmdir "$new/root/lumapad-source"
        fi
    fi
    (in_chroot --net "$new" apt-get clean) >>"$log" 2>&1
    echo "made in $((SECONDS - started)) s" >>"$log"
    image_recipe "$release" "$kind" >"$new/.complete"
    remove_tree "$folder"
    mv "$new" "$folder"
}

# The runs of one test command (or of one script started alone) carry its process id, so that two
# at once on one machine keep apart; what a finished one left (a failed run is kept for a look)
# goes when a later one starts.
run_id=${LUMAPAD_CI_RUN_ID:-$$}

# run_folder <name>: the run folder runs/<name>.<run id> of this run.
run_folder() {
    echo "$cache/runs/$1.$run_id"
}

# new_run <name>: an empty run folder runs/<name>.<run id>; the folders of runs whose process has
# ended are removed.
new_run() {
    local folder old owner
    for old in "$cache"/runs/*; do
        [ -d "$old" ] || continue
        owner=${old##*.}
        [[ $old == *.* && $owner =~ ^[0-9]+$ ]] && kill -0 "$owner" 2>/dev/null ||
            remove_tree "$old"
    done
    folder=$(run_folder "$1")
    remove_tree "$folder"
    mkdir -p "$folder/upper" "$folder/work" "$folder/root"
    echo "$folder"
}

# copy_source <run folder> <folder inside>: this source tree as a clean clone has it, into the
# run's chroot: a clone of its repository at its commit (a checkout, for what works with git),
# with its uncommitted changes and the new files git does not ignore on top, owned by root.
copy_source() {
    local target=$1/upper$2
    mkdir -p "$(dirname "$target")"
    chmod 0700 "$1/upper/root" 2>/dev/null || true
    git clone --quiet --no-hardlinks "$root" "$target"
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        tar -C "$root" --null -T - --ignore-failed-read -cf - |
        tar -C "$target" --no-same-owner -xf -
    git -C "$root" ls-files -z --deleted | (cd "$target" && xargs -0 -r rm -f --)
    # The index as a checkout has it: the files copied on top are newer than the clone's.
    git -C "$target" update-index -q --refresh >/dev/null || true
}

# installed_packages <machine root>: "<name> <installed KiB>" of each package installed there,
# sorted, read from dpkg's status file (whichever release made it).
installed_packages() {
    awk '/^Package:/ { name = $2 } /^Status:/ { ok = ($4 == "installed") }
        /^Installed-Size:/ { size = $2 }
        /^$/ { if (ok && name != "") print name, size + 0; name = ""; ok = 0; size = 0 }
        END { if (ok && name != "") print name, size + 0 }' "$1/var/lib/dpkg/status" | sort
}

# changes <image> <run folder>: "<packages> <download MB> <installed MB>" that the run added to
# the image: the packages new by name (not those upgraded), the package files apt left in its
# cache, and the growth of the packages' installed size.
changes() {
    local before after count kib bytes state=$2/upper
    [ -f "$state/var/lib/dpkg/status" ] || state=$1
    before=$(installed_packages "$1")
    after=$(installed_packages "$state")
    count=$(comm -13 <(cut -d' ' -f1 <<<"$before") <(cut -d' ' -f1 <<<"$after") | wc -l)
    kib=$(( $(awk '{ s += $2 } END { print s + 0 }' <<<"$after") -
        $(awk '{ s += $2 } END { print s + 0 }' <<<"$before") ))
    bytes=$({ find "$2/upper/var/cache/apt/archives" -name '*.deb' -printf '%s\n' 2>/dev/null ||
        true; } | awk '{ sum += $1 } END { print sum + 0 }')
    awk -v count="$count" -v bytes="$bytes" -v kib="$kib" \
        'BEGIN { printf "%d %.0f %.0f\n", count, bytes / 1e6, kib * 1024 / 1e6 }'
}

# until_line <text> <seconds> <log> <command...>: runs the command (in_chroot ...), its output
# added to the log, until it prints a line that starts with the text; then ends it (in_chroot's
# namespace goes with it) and prints the seconds that took. Fails when the command ends or the
# seconds pass first.
until_line() {
    local text=$1 limit=$2 log=$3 started=$SECONDS line found="" left
    shift 3
    coproc watched { "$@" 2>&1; }
    # shellcheck disable=SC2154 # the coproc's own variables
    local pid=$watched_PID fd=${watched[0]}
    while left=$((limit - (SECONDS - started))) && ((left > 0)) &&
        IFS= read -r -t "$left" -u "$fd" line; do
        printf '%s\n' "$line" >>"$log"
        if [[ $line == "$text"* ]]; then
            found=$((SECONDS - started))
            break
        fi
    done
    # unshare --fork ignores SIGTERM; its end takes the namespace with it (--kill-child).
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$found" ] || return 1
    echo "$found"
}

# As a command: scripts/chroots.sh image <release> <kind> makes that image when it is not current.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$0")/lib.sh"
    need_root chroots.sh
    case "${1:-} $#" in
        "image 3") ensure_image "$2" "$3" ;;
        *) echo "usage: $0 image <release> <minimal|ci|test>" >&2; exit 2 ;;
    esac
fi
