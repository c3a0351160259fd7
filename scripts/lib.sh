# Sourced by the scripts in this folder: strict mode, the repository's root, and the lines they
# share.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# configure <build folder> [cmake options...]: Ninja for a new folder, ccache when it is
# installed (it shares compiled objects between runs, and between folders that compile a file
# with the same flags).
configure() {
    local folder=$1
    shift
    local options=()
    [ -f "$folder/CMakeCache.txt" ] || options+=(-G Ninja)
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$folder" "${options[@]}" "$@" >/dev/null
}

# configure_fuzz <build folder>: the clang configuration with the libFuzzer targets, the core
# instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer.
configure_fuzz() {
    configure "$1" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLUMAPAD_FUZZ=ON -DLUMAPAD_BUILD_PROGRAM=OFF -DLUMAPAD_BUILD_BENCH=OFF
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
