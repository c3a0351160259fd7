# Sourced by the scripts in this folder: strict mode, the repository's root, and the lines they
# share.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# quietly <what> <command...>: runs one step with its output (standard output and error) kept
# in $step_output. When the step fails, prints that output and the step's name to standard
# error and returns its status: under `set -e` a failing step is never a silent exit.
quietly() {
    local what=$1 status=0
    shift
    step_output=$("$@" 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
        [ -z "$step_output" ] || printf '%s\n' "$step_output" >&2
        echo "$(basename "$0"): $what failed (exit status $status)" >&2
    fi
    return "$status"
}

# configure <build folder> [cmake options...]: Ninja for a new folder, ccache when it is
# installed (it shares compiled objects between runs, and between folders that compile a file
# with the same flags). Quiet unless it fails.
configure() {
    local folder=$1
    shift
    local options=()
    [ -f "$folder/CMakeCache.txt" ] || options+=(-G Ninja)
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    quietly "configuring $folder" cmake -S "$root" -B "$folder" "${options[@]}" "$@"
}

# configure_fuzz <build folder>: the clang configuration with the libFuzzer targets, the core
# instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer.
configure_fuzz() {
    configure "$1" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLUMAPAD_FUZZ=ON -DLUMAPAD_BUILD_PROGRAM=OFF -DLUMAPAD_BUILD_BENCH=OFF
}

# The Debian releases the package sets know, by code name: 12 and 13.
releases=(bookworm trixie)

# this_release [root folder]: the code name of the Debian release installed there (/ by default),
# from its os-release file.
this_release() {
    local file=${1:-}/etc/os-release
    [ -f "$file" ] || file=${1:-}/usr/lib/os-release
    (
        VERSION_CODENAME=
        # shellcheck disable=SC1090 # the machine's own
        . "$file"
        echo "$VERSION_CODENAME"
    )
}

# set_lines <release> [set...]: the lines of these sets of scripts/debian-packages.txt (all of
# them without one) that are for that release, without their code names, one a line. Fails on a
# set the list does not have, and on a code name that is not one of $releases.
set_lines() {
    local release=$1
    shift
    local list=$root/scripts/debian-packages.txt set
    for set in "$@"; do
        grep -qx "\[$set\]" "$list" || { echo "no package set [$set] in $list" >&2; return 2; }
    done
    awk -v sets=" $* " -v release="$release" -v known=" ${releases[*]} " -v list="$list" '
        /^[[:space:]]*(#|$)/ { next }
        /^\[[^]]+\][[:space:]]*$/ { set = $0; sub(/^\[/, "", set); sub(/\].*/, "", set); next }
        sets != "  " && !index(sets, " " set " ") { next }
        {
            line = $0
            # "bookworm trixie: name": only for the releases named before the colon.
            if (match(line, /^[[:space:]]*[a-z]+([[:space:]]+[a-z]+)*:[[:space:]]/)) {
                n = split(substr(line, 1, RLENGTH - 2), named, /[[:space:]]+/)
                line = substr(line, RLENGTH + 1)
                mine = 0
                for (i = 1; i <= n; i++) {
                    if (named[i] == "") continue
                    if (!index(known, " " named[i] " ")) {
                        printf "%s:%d: unknown Debian release \"%s\"\n", list, NR, named[i] > "/dev/stderr"
                        bad = 1
                    }
                    if (named[i] == release) mine = 1
                }
                if (!mine) next
            }
            $0 = line
            $1 = $1
            if ($0 != "") print
        }
        END { exit bad ? 2 : 0 }' "$list"
}

# missing_packages [--admindir <dpkg folder>] [--release <code name>] [set...]: the packages of
# these sets of scripts/debian-packages.txt (all of them without one) for that release (this
# machine's by default) that are not installed, one a line, as dpkg's database in that folder has
# it (the system's by default). Of a choice "a | b | c", nothing when one of them is installed or
# has a line of its own in the sets; else a.
missing_packages() {
    local admindir=() release=""
    while [ $# -gt 0 ]; do
        case $1 in
            --admindir) admindir=("--admindir=$2"); shift 2 ;;
            --release) release=$2; shift 2 ;;
            *) break ;;
        esac
    done
    [ -n "$release" ] || release=$(this_release)
    local lines
    lines=$(set_lines "$release" "$@") || return
    local names
    names=$(tr -s ' |' '\n' <<<"$lines" | sort -u)
    local installed
    # dpkg-query fails for the names it has never heard of, and lists the others.
    # shellcheck disable=SC2086 # one name a word
    installed=$({ dpkg-query "${admindir[@]}" -W -f='${db:Status-Abbrev} ${Package}\n' $names \
        2>/dev/null || true; } | awk '$1 == "ii" { print $2 }')
    awk -v installed="$installed" '
        BEGIN { n = split(installed, list, "\n"); for (i = 1; i <= n; i++) have[list[i]] = 1 }
        !/\|/ { plain[$0] = 1 }
        { line[NR] = $0 }
        END {
            for (i = 1; i <= NR; i++) {
                n = split(line[i], choice, / *\| */)
                done = 0
                for (k = 1; k <= n; k++) {
                    if (have[choice[k]] || (n > 1 && plain[choice[k]])) done = 1
                }
                if (!done && !seen[choice[1]]++) print choice[1]
            }
        }' <<<"$lines"
}

# on_desktop <program> <python script> [arguments...]: a script of tests/e2e with `program` on
# the tests' virtual desktop, in private namespaces where they can be made (the program's quit
# runs the backend stop script, whose pkill and lsof then reach only what was started here).
on_desktop() {
    local program=$1
    shift
    LUMAPAD_PROGRAM="$program" LUMAPAD_SOURCE_DIR="$root" PYTHONDONTWRITEBYTECODE=1 \
        LC_ALL=C.UTF-8 "$root/tests/fixtures/in-private-namespace.sh" /usr/bin/python3 "$@"
}
