#!/usr/bin/env bash
# Installs what the project needs, builds the program, makes a fresh copy of the bundled demo
# backend, and starts the tray program against it.
#
#   scripts/run-demo.sh              use the current graphical session
#   scripts/run-demo.sh --virtual    start a virtual X display with a tray (Xvfb + trayer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
virtual=no
for argument in "$@"; do
    case "$argument" in
        --virtual) virtual=yes ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "unknown option: $argument" >&2; exit 2 ;;
    esac
done

"$root/scripts/setup-debian.sh"
echo "Building…"
"$root/scripts/build.sh" "$root/build" >/dev/null

demo="$root/.demo/backend"
rm -rf "$demo"
mkdir -p "$root/.demo"
"$root/tests/fixtures/demo-backend/make-demo-backend.sh" "$demo" >/dev/null
program="$root/build/LumapadMenuClient/LumapadMenuClient"


if [ "$virtual" = no ] && ! { [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; }; then
    echo
    echo "No graphical session here: neither DISPLAY nor WAYLAND_DISPLAY is set, so a tray"
    echo "program has nowhere to show its icon."
    if [ -t 0 ]; then
        read -r -p "Start a virtual display with a tray (Xvfb + trayer) instead? [Y/n] " answer
        case "${answer:-y}" in
            [Yy]*) virtual=yes ;;
            *) echo "Run it again inside a desktop session, or with --virtual."; exit 1 ;;
        esac
    else
        echo "Run it again inside a desktop session, or with --virtual for a virtual display."
        exit 1
    fi
fi

cleanup() {
    for pid in ${tray_pid:-} ${xvfb_pid:-} ${bus_pid:-}; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

if [ "$virtual" = yes ]; then
    display_number=99
    while [ -e "/tmp/.X${display_number}-lock" ]; do
        display_number=$((display_number + 1))
    done
    export DISPLAY=":${display_number}"
    unset WAYLAND_DISPLAY
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && break
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb could not start on $DISPLAY." >&2
            exit 1
        fi
        sleep 0.1
    done
    trayer --edge top --align right --widthtype request --height 28 --transparent false \
        --tint 0x303030 >/dev/null 2>&1 &
    tray_pid=$!
    echo "Virtual display $DISPLAY with a tray at its top right."
    echo "  see it:   DISPLAY=$DISPLAY import -window root /tmp/lumapad-screen.png"
    echo "  click it: DISPLAY=$DISPLAY xdotool mousemove 1266 14 click 1"
fi

cat <<TEXT

Lumapad runs against the demo backend in $demo
Switch the demo's health to watch the lamp change (at the next refresh, every 20 s):
  $demo/demo-mode fail-service    a backend part fails: grey icon, 🔴 in the menu
  $demo/demo-mode exit-nonzero    the status command fails without markers: 🟡
  $demo/demo-mode healthy         back to normal: colour icon, 🟢
Quit with "退出 Lumapad" in the menu, or Ctrl+C here (both stop the demo backend).

TEXT

export LUMAPAD_REPO_PATH="$demo"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
    # Without a session bus there are no notifications or keep-awake holds; start one for it.
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    bus_pid=$(sed -n 2p <<<"$bus")
    export DBUS_SESSION_BUS_ADDRESS
fi
"$program" &
program_pid=$!
# A signal to this script (Ctrl+C, a logout, a time-out) reaches the program too, which then
# quits normally and stops the demo backend on its way out.
trap 'kill -TERM "$program_pid" 2>/dev/null' INT TERM HUP
status=0
while kill -0 "$program_pid" 2>/dev/null; do
    wait "$program_pid" || status=$?
done
exit "$status"
