#!/usr/bin/env bash
# Installs what the project needs, builds the program, makes a fresh copy of the bundled demo
# backend, and starts the tray program against it.
#
#   scripts/run-demo.sh              use the current graphical session
#   scripts/run-demo.sh --virtual    start a virtual X display with a tray (Xvfb + trayer)
source "$(dirname "$0")/lib.sh"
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

cat <<TEXT

Lumapad runs against the demo backend in $demo
Switch the demo's health to watch the lamp change (at the next refresh, every 20 s):
  $demo/demo-mode fail-service    a backend part fails: grey icon, 🔴 in the menu
  $demo/demo-mode exit-nonzero    the status command fails without markers: 🟡
  $demo/demo-mode healthy         back to normal: colour icon, 🟢
Quit with "退出 Lumapad" in the menu, or Ctrl+C here (both stop the demo backend).

TEXT

if [ "$virtual" = yes ]; then
    # The virtual desktop of the end-to-end tests: Xvfb, trayer, a session bus with a
    # notification server. It runs the program until it quits, and passes signals on.
    LUMAPAD_PROGRAM="$program" exec /usr/bin/python3 "$root/tests/e2e/desktop.py" --serve "$demo"
fi

export LUMAPAD_REPO_PATH="$demo"
cleanup() {
    [ -z "${bus_pid:-}" ] || kill "$bus_pid" 2>/dev/null || true
}
trap cleanup EXIT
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
