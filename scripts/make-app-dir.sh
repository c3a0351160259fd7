#!/usr/bin/env bash
# Builds the program and lays it out as an application folder in the repository:
#   dist/lumapad-menu-client/bin/LumapadMenuClient
#   dist/lumapad-menu-client/share/lumapad-menu-client/  (menu-bar logo, application icon,
#                                                         catalogs)
# Started from there, the program takes the repository as everything before the last "/dist/"
# of its path, so it needs no LUMAPAD_REPO_PATH. First installs the Debian packages that
# building it needs and that are missing (set "run" of scripts/debian-packages.txt).
#
# scripts/make-app-dir.sh [build folder]     (default: build-pkg)
# Prints the path of the program it laid out.
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build-pkg}
dist=$root/dist
app="$dist/lumapad-menu-client"
# Where older versions laid the program out; it goes once the new folder is in place, so that
# no old program is left to start (a start-at-login entry of an older version is rewritten by
# the program itself when it next starts).
old_app="$dist/Lumapad Menu Client.app"

"$root/scripts/setup-debian.sh" run >&2
configure "$build" -DLUMAPAD_BUILD_PROGRAM=ON -DLUMAPAD_BUILD_BENCH=OFF
if ! cmake --build "$build" --target LumapadMenuClient >&2; then
    echo "make-app-dir: building the program failed (its output is above)" >&2
    exit 1
fi

# Laid out in a fresh folder beside the old one, which it replaces only once it is whole: a
# failed install leaves what was there before (or no dist/ at all), never half a folder.
had_dist=no
[ ! -d "$dist" ] || had_dist=yes
mkdir -p "$dist"
staging=$(mktemp -d "$dist/.make-app-dir.XXXXXX")
cleanup() {
    rm -rf -- "$staging"
    [ "$had_dist" = yes ] || rmdir -- "$dist" 2>/dev/null || true
}
trap cleanup EXIT
quietly "installing the application folder" \
    cmake --install "$build" --component app-dir --prefix "$staging/app" --strip
rm -rf -- "$app"
mv -- "$staging/app" "$app"
rm -rf -- "$old_app"
echo "$app/bin/LumapadMenuClient"
