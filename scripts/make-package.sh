#!/usr/bin/env bash
# Builds the program and its Debian package (CPack, DEB generator):
#   <build folder>/packages/lumapad-menu-client_<version>_<arch>.deb
# First installs the Debian packages that building it needs and that are missing (set "run" of
# scripts/debian-packages.txt, as scripts/run-demo.sh does); the library dependencies come from
# dpkg-shlibdeps.
#
# scripts/make-package.sh [build folder]     (default: build-pkg)
# Prints the path of the package. Install it with `sudo apt install ./<package>.deb`.
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build-pkg}

"$root/scripts/setup-debian.sh" run >&2
# Debian's own compiler and linker flags, with all of its hardening (fortified functions,
# immediate binding), as dpkg-buildpackage would give them; paths in the debug information are
# relative to the source folder.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$root"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The program alone: the benchmarks (and their library) are the test command's.
configure "$build" -DLUMAPAD_BUILD_PROGRAM=ON -DLUMAPAD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
if ! cmake --build "$build" --target LumapadMenuClient >&2; then
    echo "make-package: building the program failed (its output is above)" >&2
    exit 1
fi
quietly "making the package (cpack)" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$step_output")
if [ -z "$package" ] || [ ! -f "$package" ]; then
    printf '%s\n' "$step_output" >&2
    echo "make-package: cpack made no package" >&2
    exit 1
fi
echo "$package"
