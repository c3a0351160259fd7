#!/usr/bin/env bash
# What the package sets of scripts/debian-packages.txt bring to a fresh Debian 12 machine, in
# packages and megabytes, for the fresh images of scripts/fresh-images: "minimal" (debootstrap
# --variant=minbase) and "ci" (the machine image CI runs on, with the compiler), each as it comes.
#
#   scripts/package-sets.sh
#       apt's own resolution (`apt-get install --assume-no`, as root or not) against a package
#       database that holds only the image's packages, with this machine's Debian 12 package
#       lists: seconds, no network. The test command runs it. It fails when a set names a
#       package apt cannot find, or when the run command's packages pass their bounds: fewer
#       than 150 on the CI image, at most a third of the test command's on the minimal one.
#   scripts/package-sets.sh --chroot <folder> [image...]
#       real installs, as root, each into a fresh copy of the image (made once by debootstrap
#       in <folder>, and kept there): the run command, `run-demo.sh --virtual`, timed to the
#       first icon in its tray, then the test command's packages. Needs debootstrap and the
#       network; the chroots use the Debian mirrors this machine's apt sources name.
source "$(dirname "$0")/lib.sh"
images=(minimal ci)
declare -A image_names=([minimal]="minimal Debian 12 (debootstrap minbase)"
    [ci]="the CI machine image")
# The commands and the sets they install: a session's run-demo.sh, run-demo.sh --virtual, and
# test.sh (every set).
commands=("run-demo.sh" "run-demo.sh --virtual" "test.sh")
declare -A command_sets=([run-demo.sh]="run" [run-demo.sh --virtual]="run virtual" [test.sh]="")

# megabytes <apt size "12.3 kB">: the size in MB (apt counts in powers of 1000).
megabytes() {
    awk -v number="$1" -v unit="$2" 'BEGIN {
        factor = unit == "B" ? 1e-6 : unit == "kB" ? 1e-3 : unit == "GB" ? 1e3 : 1
        printf "%.0f", number * factor }'
}

# resolve <dpkg folder> [set...]: "<packages> <download MB> <installed MB>" that apt would
# install for these sets on a machine with that package database.
resolve() {
    local admindir=$1
    shift
    local names output
    names=$(missing_packages --admindir "$admindir" "$@")
    # shellcheck disable=SC2086 # one name a word
    output=$(apt-get install --assume-no --no-install-recommends -o Debug::NoLocking=1 \
        -o Dir::State::status="$admindir/status" -o Dir::State::extended_states="$work/states" \
        -o Dir::Cache::archives="$work/archives" -o Dir::Cache::pkgcache= \
        -o Dir::Cache::srcpkgcache= $names 2>&1) || true
    if grep -q '^E:' <<<"$output"; then
        echo "package-sets: apt cannot install the sets [$*]:" >&2
        grep '^E:' <<<"$output" >&2
        return 1
    fi
    awk '/ newly installed/ { count = $3 }
        /^Need to get / { split($4, total, "/"); download = total[length(total)] " " $5 }
        /^After this operation, / { installed = $4 " " $5 }
        END { print count + 0, download, installed }' <<<"$output" | {
        read -r count download unit installed iunit
        echo "$count $(megabytes "${download:-0}" "${unit:-B}") $(megabytes "${installed:-0}" "${iunit:-B}")"
    }
}

# image_database <image> <dpkg folder>: a package database of the image's packages, each as
# installed at the version this machine's lists offer (the version a fresh machine gets today).
image_database() {
    mkdir -p "$2/info" "$2/updates"
    local names
    names=$(grep -v '^#' "$root/scripts/fresh-images/$1.txt")
    # shellcheck disable=SC2086 # one name a word
    apt-cache show --no-all-versions $names |
        awk '/^Package:/ { print; print "Status: install ok installed"; next } { print }' \
            >"$2/status"
}

report_line() {
    printf '  %-24s %5s packages %6s MB download %6s MB installed%s\n' "$@"
}

resolution() {
    if ! apt-cache policy 2>/dev/null | grep -q 'o=Debian,.*n=bookworm,'; then
        echo "package-sets: skipped, this machine's package lists are not Debian 12's"
        return 0
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/archives/partial"
    local image command failed=0
    declare -A counts
    echo "What each command installs on a fresh Debian 12 (apt's resolution, no recommends):"
    for image in "${images[@]}"; do
        image_database "$image" "$work/$image"
        echo "${image_names[$image]} ($(grep -vc '^#' "$root/scripts/fresh-images/$image.txt") packages):"
        for command in "${commands[@]}"; do
            # shellcheck disable=SC2086 # the sets, one a word
            read -r count download installed < <(resolve "$work/$image" ${command_sets[$command]}) ||
                return 1
            [ -n "$count" ] || return 1
            counts[$image $command]=$count
            report_line "$command" "$count" "$download" "$installed" ""
        done
    done
    local ci=${counts[ci run-demo.sh --virtual]}
    local minimal=${counts[minimal run-demo.sh --virtual]}
    local all=${counts[minimal test.sh]}
    if [ "$ci" -ge 150 ]; then
        echo "package-sets: the run command installs $ci packages on the CI image, 150 or more" >&2
        failed=1
    fi
    if [ $((minimal * 3)) -gt "$all" ]; then
        echo "package-sets: the run command installs $minimal packages on a minimal Debian 12," \
            "more than a third of the test command's $all" >&2
        failed=1
    fi
    return $failed
}

# in_chroot <folder> <net|private> <command...>: the command as root in the chroot, in PID and
# mount namespaces of its own (and, with "private", a network namespace with only loopback),
# with /proc, /dev and /sys mounted; ends with everything it started.
in_chroot() {
    local folder=$1 network=$2
    shift 2
    local flags=(--pid --fork --mount --kill-child)
    [ "$network" = net ] || flags+=(--net)
    exec unshare "${flags[@]}" /bin/bash -c '
        set -e
        folder=$1 network=$2
        shift 2
        mount --make-rprivate /
        mount -t proc proc "$folder/proc"
        mount --rbind /dev "$folder/dev"
        mount -t sysfs sysfs "$folder/sys"
        [ "$network" = net ] || ip link set lo up
        exec chroot "$folder" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' in-chroot "$folder" "$network" "$@"
}

# installed_packages <chroot>: "<name> <installed KiB>" of each installed package, sorted.
installed_packages() {
    chroot "$1" dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Installed-Size}\n' |
        awk '$1 == "ii" { print $2, $3 }' | sort
}

# mirror_of <suite>: the address this machine's apt sources fetch that Debian suite from.
mirror_of() {
    # shellcheck disable=SC2016 # apt's own placeholders
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
        awk -v suite="$1" '$2 == suite { print $1; exit }'
}

# base_image <image> <folder>: a fresh image, made once: debootstrap, Debian's update and
# security sources as on any Debian 12 machine, services never started inside, then for "ci"
# the image's packages; no package files left behind.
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

base_image() {
    local image=$1 base=$2
    [ -f "$base/.complete" ] && return 0
    remove_tree "$base"
    local suite mirror
    for suite in bookworm bookworm-updates bookworm-security; do
        mirror=$(mirror_of "$suite")
        [ -n "$mirror" ] ||
            { echo "package-sets: this machine's apt sources have no $suite" >&2; return 1; }
    done
    debootstrap --variant=minbase bookworm "$base" "$(mirror_of bookworm)" >"$base.log" 2>&1 ||
        { tail -20 "$base.log" >&2; return 1; }
    for suite in bookworm bookworm-updates bookworm-security; do
        echo "deb $(mirror_of "$suite") $suite main"
    done >"$base/etc/apt/sources.list"
    printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
    chmod +x "$base/usr/sbin/policy-rc.d"
    (in_chroot "$base" net apt-get update -qq) >>"$base.log" 2>&1
    if [ "$image" != minimal ]; then
        local names
        names=$(grep -v '^#' "$root/scripts/fresh-images/$image.txt")
        # shellcheck disable=SC2086 # one name a word
        (in_chroot "$base" net /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install -y \
            -qq --no-install-recommends $names) >>"$base.log" 2>&1 ||
            { tail -20 "$base.log" >&2; return 1; }
    fi
    (in_chroot "$base" net apt-get clean) >>"$base.log" 2>&1
    touch "$base/.complete"
}

# fresh_copy <base> <copy>: a copy of the fresh image with this source tree in /root/lumapad.
fresh_copy() {
    remove_tree "$2"
    cp -a "$1" "$2"
    mkdir -p "$2/root/lumapad"
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        tar -C "$root" --null -T - --ignore-failed-read -cf - | tar -C "$2/root/lumapad" -xf -
}

# changes <before file> <chroot>: "<packages> <download MB> <installed MB>" since `before`: the
# packages new by name (not those upgraded), the package files apt left in its cache, and the
# growth of the packages' installed size.
changes() {
    local after count kib bytes
    after=$(installed_packages "$2")
    count=$(comm -13 <(cut -d' ' -f1 "$1") <(cut -d' ' -f1 <<<"$after") | wc -l)
    kib=$(( $(awk '{ s += $2 } END { print s + 0 }' <<<"$after") -
        $(awk '{ s += $2 } END { print s + 0 }' "$1") ))
    bytes=$(find "$2/var/cache/apt/archives" -name '*.deb' -printf '%s\n' |
        awk '{ sum += $1 } END { print sum + 0 }')
    echo "$count $(megabytes "$bytes" B) $(megabytes "$((kib * 1024))" B)"
}

real_installs() {
    local folder=$1
    [ "$(id -u)" = 0 ] || { echo "package-sets --chroot: run it as root" >&2; return 1; }
    command -v debootstrap >/dev/null ||
        { echo "package-sets --chroot: needs debootstrap (scripts/setup-debian.sh test)" >&2; return 1; }
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    local image started
    echo "What each command installs on a fresh Debian 12 (real installs in chroots, no recommends):"
    for image in "${images[@]}"; do
        started=$SECONDS
        base_image "$image" "$folder/$image" || return 1
        echo "${image_names[$image]} ($(installed_packages "$folder/$image" | wc -l) packages, made in $((SECONDS - started)) s):"

        # The run command: its packages (with the network), then the build and the start in a
        # network of its own (the demo's stop script ends what listens on the backend's ports),
        # where its own installation step finds everything and needs no network.
        local copy=$folder/$image-run
        fresh_copy "$folder/$image" "$copy"
        installed_packages "$copy" >"$folder/before"
        started=$SECONDS
        (in_chroot "$copy" net /root/lumapad/scripts/setup-debian.sh run virtual) \
            >"$copy.log" 2>&1 || { tail -20 "$copy.log" >&2; return 1; }
        local install_seconds=$((SECONDS - started)) line icon=""
        started=$SECONDS
        coproc demo { in_chroot "$copy" private /root/lumapad/scripts/run-demo.sh --virtual 2>&1; }
        while IFS= read -r -u "${demo[0]}" line; do
            printf '%s\n' "$line" >>"$copy.log"
            if [[ $line == "The icon is in the tray."* ]]; then
                icon=$((SECONDS - started))
                break
            fi
        done
        # unshare --fork ignores SIGTERM; its end takes the namespace with it (--kill-child).
        kill -KILL "$demo_PID" 2>/dev/null || true
        wait "$demo_PID" 2>/dev/null || true
        if [ -z "$icon" ]; then
            echo "package-sets: run-demo.sh --virtual showed no icon; the end of $copy.log:" >&2
            tail -20 "$copy.log" >&2
            return 1
        fi
        read -r count download installed < <(changes "$folder/before" "$copy")
        report_line "run-demo.sh --virtual" "$count" "$download" "$installed" \
            "; ${install_seconds} s to install, then ${icon} s to build and show the icon"
        remove_tree "$copy"

        copy=$folder/$image-test
        fresh_copy "$folder/$image" "$copy"
        installed_packages "$copy" >"$folder/before"
        started=$SECONDS
        (in_chroot "$copy" net /root/lumapad/scripts/setup-debian.sh) >"$copy.log" 2>&1 ||
            { tail -20 "$copy.log" >&2; return 1; }
        read -r count download installed < <(changes "$folder/before" "$copy")
        report_line "test.sh" "$count" "$download" "$installed" \
            "; $((SECONDS - started)) s to install"
        remove_tree "$copy"
    done
    rm -f "$folder/before"
}

case "${1:-}" in
    "") resolution ;;
    --chroot) [ -n "${2:-}" ] || { echo "usage: $0 --chroot <folder> [image...]" >&2; exit 2; }
        [ $# -le 2 ] || images=("${@:3}")
        real_installs "$2" ;;
    *) sed -n '2,16p' "$0"; exit 2 ;;
esac
