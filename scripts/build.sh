#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <folder> [cmake options...]
source "$(dirname "$0")/lib.sh"
folder=${1:-$root/build}
shift || true
configure "$folder" "$@"
cmake --build "$folder" --parallel "$(nproc)"
