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

# missing_packages [--admindir <dpkg folder>] [set...]: the packages of these sets of
# scripts/debian-packages.txt (all of them without one) that are not installed, one a line, as
# dpkg's database in that folder has it (the system's by default). Of a choice "a | b | c",
# nothing when one of them is installed or has a line of its own in the sets; else a.
missing_packages() {
    local admindir=()
    if [ "${1:-}" = --admindir ]; then
        admindir=("--admindir=$2")
        shift 2
    fi
    local list=$root/scripts/debian-packages.txt set
    for set in "$@"; do
        grep -qx "\[$set\]" "$list" || { echo "no package set [$set] in $list" >&2; return 2; }
    done
    local lines
    lines=$(awk -v sets=" $* " '
        /^[[:space:]]*(#|$)/ { next }
        /^\[[^]]+\][[:space:]]*$/ { set = $0; sub(/^\[/, "", set); sub(/\].*/, "", set); next }
        sets == "  " || index(sets, " " set " ") { $1 = $1; print }' "$list")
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
