#!/usr/bin/env bash
# Redraws the menu-bar logo and the application icon into LumapadMenuClient/resources.
source "$(dirname "$0")/lib.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target draw_artwork
"$root/build/tools/artwork/draw_artwork" "$root/LumapadMenuClient/resources"
