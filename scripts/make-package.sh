#!/usr/bin/env bash
# Builds the program and its Debian package (CPack, DEB generator):
#   <build folder>/packages/lumapad-menu-client_<version>_<arch>.deb
# The library dependencies come from dpkg-shlibdeps (Debian package dpkg-dev).
#
# scripts/make-package.sh [build folder]     (default: build-pkg)
# Prints the path of the package. Install it with `sudo apt install ./<package>.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-pkg}

if ! command -v dpkg-shlibdeps >/dev/null; then
    echo "make-package: dpkg-shlibdeps is missing; install dpkg-dev (scripts/setup-debian.sh test)" >&2
    exit 1
fi
generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=(-G Ninja)
fi
# Debian's own compiler and linker flags, with all of its hardening (fortified functions,
# immediate binding), as dpkg-buildpackage would give them; paths in the debug information are
# relative to the source folder.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$root"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" "${generator[@]}" -DLUMAPAD_BUILD_PROGRAM=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --target LumapadMenuClient >&2
log=$(cd "$build" && cpack -G DEB 2>&1)
package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
if [ -z "$package" ] || [ ! -f "$package" ]; then
    printf '%s\n' "$log" >&2
    echo "make-package: cpack made no package" >&2
    exit 1
fi
echo "$package"
