#!/usr/bin/env bash
# What the package sets of scripts/debian-packages.txt bring to a fresh Debian machine, in
# packages and megabytes, for each release and the fresh images of scripts/fresh-images/
# (<release>-<image>.txt): "minimal" (debootstrap --variant=minbase) of Debian 12 and 13, and "ci"
# (the Debian 12 machine image CI runs on, with the compiler), each as it comes.
#
#   scripts/package-sets.sh
#       apt's own resolution (`apt-get install --assume-no`, as root or not) against a package
#       database that holds only the image's packages, with that release's package lists: this
#       machine's for its own release (seconds, no network), for the other one lists fetched into
#       the cache folder of scripts/chroots.sh (once a day). The test command runs it. It fails
#       when a set names a package apt cannot find, or when the run command's packages pass their
#       bounds: fewer than 150 on the CI image, at most a third of the test command's on a
#       minimal one.
#   scripts/package-sets.sh --chroot <folder> [<release>-<image>...]
#       real installs, as root, each into a fresh copy of the image (made once by debootstrap
#       in <folder>, and kept there): each command's packages, and `run-demo.sh --virtual` timed
#       to the first icon in its tray. Needs debootstrap and the network; the chroots use the
#       Debian mirrors this machine's apt sources name.
source "$(dirname "$0")/lib.sh"
source "$root/scripts/chroots.sh"
[ "$(id -u)" = 0 ] || cache=${LUMAPAD_CI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumapad-ci}
images=(bookworm-minimal bookworm-ci trixie-minimal)
declare -A image_names=([bookworm-minimal]="minimal Debian 12 (debootstrap minbase)"
    [bookworm-ci]="the CI machine image (Debian 12)"
    [trixie-minimal]="minimal Debian 13 (debootstrap minbase)")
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

# release_lists <release>: sets apt_options to apt's options for that release's package lists:
# none for this machine's own release; else lists of its own in the cache, fetched again when
# they are a day old.
release_lists() {
    # The lists parsed once for all the questions (the source cache); each question has its own
    # package database, so no package cache.
    apt_options=(-o Debug::NoLocking=1 -o Dir::Cache::pkgcache=
        -o "Dir::Cache::srcpkgcache=$work/$1.srcpkgcache.bin")
    [ "$1" != "$(this_release)" ] || return 0
    local folder=$cache/apt/$1
    apt_options+=(-o "Dir::Etc::SourceList=$folder/sources.list"
        -o "Dir::Etc::SourceParts=$folder/parts" -o "Dir::State::Lists=$folder/lists"
        -o "Dir::Etc::Preferences=$folder/preferences"
        -o "Dir::Etc::PreferencesParts=$folder/parts")
    mkdir -p "$folder/lists/partial" "$folder/parts"
    : >"$folder/preferences"
    local sources
    sources=$(sources_of "$1")
    if [ "$sources" != "$(cat "$folder/sources.list" 2>/dev/null)" ] ||
        [ ! -f "$folder/updated" ] || [ -n "$(find "$folder/updated" -mtime +0)" ]; then
        printf '%s\n' "$sources" >"$folder/sources.list"
        apt-get "${apt_options[@]}" update -qq >"$folder/update.log" 2>&1 ||
            { echo "package-sets: cannot fetch the package lists of $1:" >&2
              tail -5 "$folder/update.log" >&2; return 1; }
        touch "$folder/updated"
    fi
}

# resolve <release> <dpkg folder> [set...]: "<packages> <download MB> <installed MB>" that apt
# would install for these sets on a machine of that release with that package database.
resolve() {
    local release=$1 database=$2
    shift 2
    local names output
    names=$(missing_packages --admindir "$database" --release "$release" "$@")
    # shellcheck disable=SC2086 # one name a word
    output=$(apt-get install --assume-no --no-install-recommends "${apt_options[@]}" \
        -o Dir::State::status="$database/status" -o Dir::State::extended_states="$work/states" \
        -o Dir::Cache::archives="$work/archives" $names 2>&1) || true
    if grep -q '^E:' <<<"$output"; then
        echo "package-sets: apt cannot install the sets [$*] on $release:" >&2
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
# installed at the version its release's lists offer (the version a fresh machine gets today).
image_database() {
    mkdir -p "$2/info" "$2/updates"
    local names
    names=$(grep -v '^#' "$root/scripts/fresh-images/$1.txt")
    # shellcheck disable=SC2086 # one name a word
    apt-cache "${apt_options[@]}" show --no-all-versions $names |
        awk '/^Package:/ { print; print "Status: install ok installed"; next } { print }' \
            >"$2/status"
}

report_line() {
    printf '  %-24s %5s packages %6s MB download %6s MB installed%s\n' "$@"
}

resolution() {
    if ! apt-cache policy 2>/dev/null | grep -q 'o=Debian,'; then
        echo "package-sets: skipped, this machine's package lists are not Debian's"
        return 0
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/archives/partial"
    local image release command failed=0
    declare -A counts
    echo "What each command installs on a fresh machine (apt's resolution, no recommends):"
    for image in "${images[@]}"; do
        release=${image%%-*}
        release_lists "$release" || return 1
        image_database "$image" "$work/$image"
        echo "${image_names[$image]} ($(grep -vc '^#' "$root/scripts/fresh-images/$image.txt") packages):"
        for command in "${commands[@]}"; do
            # shellcheck disable=SC2086 # the sets, one a word
            read -r count download installed < <(resolve "$release" "$work/$image" \
                ${command_sets[$command]}) || return 1
            [ -n "$count" ] || return 1
            counts[$image $command]=$count
            report_line "$command" "$count" "$download" "$installed" ""
        done
    done
    local ci=${counts[bookworm-ci run-demo.sh --virtual]}
    if [ "$ci" -ge 150 ]; then
        echo "package-sets: the run command installs $ci packages on the CI image, 150 or more" >&2
        failed=1
    fi
    for image in "${images[@]}"; do
        [[ $image == *-minimal ]] || continue
        local minimal=${counts[$image run-demo.sh --virtual]} all=${counts[$image test.sh]}
        if [ $((minimal * 3)) -gt "$all" ]; then
            echo "package-sets: the run command installs $minimal packages on ${image_names[$image]}," \
                "more than a third of the test command's $all" >&2
            failed=1
        fi
    done
    return $failed
}

real_installs() {
    need_root "package-sets --chroot"
    command -v debootstrap >/dev/null ||
        { echo "package-sets --chroot: needs debootstrap (scripts/setup-debian.sh test)" >&2; return 1; }
    mkdir -p "$1"
    cache=$(cd "$1" && pwd)
    local image release kind started log=$cache/logs
    mkdir -p "$log"
    echo "What each command installs on a fresh machine (real installs in chroots, no recommends):"
    for image in "${images[@]}"; do
        release=${image%%-*} kind=${image#*-}
        ensure_image "$release" "$kind" || return 1
        local lower=$cache/images/$image made
        # The image's own making (debootstrap, and its packages), now or in an earlier run.
        made=$(sed -n 's/^made in \([0-9]*\) s$/\1/p' "$lower.log" 2>/dev/null | tail -1)
        echo "${image_names[$image]} ($(installed_packages "$lower" | wc -l) packages, made in ${made:-?} s):"

        # Each command's packages into a fresh copy of the image (with the network); after the
        # virtual desktop's, the run command's build and start in a network of its own (the
        # demo's stop script ends what listens on the backend's ports), where its own
        # installation step finds everything and needs no network.
        local command run name
        for command in "${commands[@]}"; do
            name=$image-${command//[^a-z]/}
            run=$(new_run "$name")
            copy_source "$run" /root/lumapad
            started=$SECONDS
            # shellcheck disable=SC2086 # the sets, one a word
            (in_chroot --net --lower "$lower" "$run" /root/lumapad/scripts/setup-debian.sh \
                ${command_sets[$command]}) >"$log/$name.log" 2>&1 ||
                { tail -20 "$log/$name.log" >&2; return 1; }
            local install_seconds=$((SECONDS - started)) icon="" more=""
            if [ "$command" = "run-demo.sh --virtual" ]; then
                icon=$(until_line "The icon is in the tray." 1800 "$log/$name.log" \
                    in_chroot --lower "$lower" "$run" /root/lumapad/scripts/run-demo.sh --virtual) ||
                    { echo "package-sets: run-demo.sh --virtual showed no icon; the end of $log/$name.log:" >&2
                      tail -20 "$log/$name.log" >&2; return 1; }
                more=", then ${icon} s to build and show the icon"
            fi
            read -r count download installed < <(changes "$lower" "$run")
            report_line "$command" "$count" "$download" "$installed" \
                "; ${install_seconds} s to install$more"
            remove_tree "$run"
        done
    done
}

case "${1:-}" in
    "") resolution ;;
    --chroot) [ -n "${2:-}" ] || { echo "usage: $0 --chroot <folder> [<release>-<image>...]" >&2; exit 2; }
        [ $# -le 2 ] || images=("${@:3}")
        real_installs "$2" ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
esac
