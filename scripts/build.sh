#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <folder> [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/build}
shift || true
launcher=()
# ccache shares compiled objects between runs of the suite (and between build folders that
# compile a file with the same flags).
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$folder" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$folder" --parallel "$(nproc)"
