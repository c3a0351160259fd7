#!/usr/bin/env bash
# Builds the program and lays it out as an application folder in the repository:
#   dist/Lumapad Menu Client.app/Contents/MacOS/LumapadMenuClient
#   dist/Lumapad Menu Client.app/Contents/Resources/  (menu-bar logo, application icon)
# Started from there, the program takes the repository as everything before the last "/dist/"
# of its path, so it needs no LUMAPAD_REPO_PATH.
#
# scripts/make-app-dir.sh [build folder]     (default: build-pkg)
# Prints the path of the program it laid out.
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build-pkg}
app="$root/dist/Lumapad Menu Client.app"

configure "$build" -DLUMAPAD_BUILD_PROGRAM=ON
cmake --build "$build" --target LumapadMenuClient >&2
# A fresh folder each time: nothing left over from an earlier layout.
rm -rf -- "$app"
cmake --install "$build" --component app-dir --prefix "$app" --strip >/dev/null
echo "$app/Contents/MacOS/LumapadMenuClient"
