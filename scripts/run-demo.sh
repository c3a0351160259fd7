#!/usr/bin/env bash
# Starts the tray program against a fresh copy of the bundled demo backend: installs the Debian
# packages that building and running it need (set "run" of scripts/debian-packages.txt, and
# "virtual" for a virtual display), builds the program alone in build-demo/, and runs it in a
# home folder of its own (.demo/home), in the caller's language.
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

# Where the icon is to show is settled first, so that the question (or the refusal) comes before
# the installation and the build rather than minutes after them.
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

sets=(run)
[ "$virtual" = no ] || sets+=(virtual)
"$root/scripts/setup-debian.sh" "${sets[@]}"

# The program alone, in a folder of its own: the test command's build/ also makes the tests and
# the benchmarks, which need its packages. Ninja shows its progress.
build=$root/build-demo
echo "Building the program in $build…"
configure "$build" -DLUMAPAD_BUILD_BENCH=OFF
cmake --build "$build" --target LumapadMenuClient

demo="$root/.demo/backend"
rm -rf "$demo"
mkdir -p "$root/.demo"
"$root/tests/fixtures/demo-backend/make-demo-backend.sh" "$demo" >/dev/null
program="$build/LumapadMenuClient/LumapadMenuClient"

# The demo runs in a home of its own, made fresh each time (the build above used the caller's,
# with its build cache): its preferences, a start-at-login entry made while trying it, its
# one-instance lock (which the program keeps under $HOME) and its caches stay in .demo/home.
# An installed copy of the program then never finds the demo backend remembered, runs beside
# the demo, and nothing is left in the caller's own folders. What the session gives (display,
# session bus, runtime folder) and the language stay as they are.
demo_home=$root/.demo/home
rm -rf "$demo_home"
mkdir -m 0700 "$demo_home"
# An X session without XAUTHORITY keeps its cookie in the home folder.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY=$HOME/.Xauthority
fi
caller_config=${XDG_CONFIG_HOME:-$HOME/.config}
caller_data=${XDG_DATA_HOME:-$HOME/.local/share}
export HOME=$demo_home XDG_CONFIG_HOME=$demo_home/.config XDG_DATA_HOME=$demo_home/.local/share \
    XDG_STATE_HOME=$demo_home/.local/state XDG_CACHE_HOME=$demo_home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
# The desktop's look (theme, fonts, font size) as the caller set it: links to those settings,
# which the program only reads.
for name in dconf fontconfig gtk-3.0 kdeglobals qt6ct; do
    [ ! -e "$caller_config/$name" ] || ln -s "$caller_config/$name" "$XDG_CONFIG_HOME/$name"
done
[ ! -e "$caller_data/fonts" ] || ln -s "$caller_data/fonts" "$XDG_DATA_HOME/fonts"

cat <<TEXT

Lumapad runs against the demo backend in $demo
Switch the demo's health to watch the lamp change (at the next refresh, every 20 s):
  $demo/demo-mode fail-service    a backend part fails: grey icon, 🔴 in the menu
  $demo/demo-mode exit-nonzero    the status command fails without markers: 🟡
  $demo/demo-mode healthy         back to normal: colour icon, 🟢
Quit with "退出 Lumapad" in the menu, or Ctrl+C here (both stop the demo backend).
Its preferences and start at login stay in its own home, $demo_home

TEXT

if [ "$virtual" = yes ]; then
    # The virtual desktop of the end-to-end tests: Xvfb, trayer, a session bus with a
    # notification server. It lasts while an instance of the program runs (a restart's new one
    # too), and passes signals on.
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
# The signal interrupts the wait (its status then is the signal's); the program's own exit
# status is the one the last wait collects.
while kill -0 "$program_pid" 2>/dev/null; do
    status=0
    wait "$program_pid" || status=$?
done
exit "$status"
