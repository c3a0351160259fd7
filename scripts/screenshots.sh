#!/usr/bin/env bash
# Takes the user guide's screenshots (docs/images/tray.png, menu.png, settings.png,
# pairing-qr.png, tray@2x.png and pairing-qr@2x.png at QT_SCALE_FACTOR=2, and menu-en.png,
# settings-en.png and pairing-qr-en.png on an English desktop) from the real
# program on a virtual display with an XEmbed tray, against a fresh demo backend, with the
# end-to-end tests' desktop (tests/e2e/desktop.py). It fails when a pairing screenshot does not
# decode to the demo's pairing link, when its code is not drawn in whole pixels, or when the
# tray icon is not the artwork drawn for the screen's density.
#
#   scripts/screenshots.sh [build folder]     default: build (built first when missing)
#
# Needs the Debian packages of scripts/debian-packages.txt (Xvfb, trayer, xdotool, imagemagick,
# the Noto CJK and colour emoji fonts, python3-dbus, python3-pyatspi, zbar-tools).
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build}
program="$build/LumapadMenuClient/LumapadMenuClient"
if [ ! -x "$program" ]; then
    echo "Building $build…"
    "$root/scripts/build.sh" "$build" >/dev/null
fi
on_desktop "$program" "$root/tests/e2e/take_screenshots.py" "$root/docs/images"
