#!/usr/bin/python3
"""sway with waybar's tray, headless (wlroots' headless backend, pixman renderer), dunst as the
notification server. `wayland`: the program on Qt's Wayland platform, where a menu must be a
popup the host opens, never a window of its own; `xwayland`: the program through Xwayland.

Headless sway has no input device: wayvnc adds a virtual pointer and keyboard, and shells.Rfb
clicks through it; grim takes the screenshots; swaymsg's tree lists the windows."""
import glob
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from desktop import Image  # noqa: E402
from shells import GUARD, KEYSYMS, ShellSession, ShellTests, wait_until  # noqa: E402

BAR_HEIGHT = 30
VNC_PORT = 5900  # the test's own network namespace, or the lock of CTest outside one

SWAY_CONFIG = """output HEADLESS-1 resolution {w}x{h} position 0 0 bg #3a6ea5 solid_color
default_border normal
xwayland force
exec sh -c 'echo "$DISPLAY" > {display_file}'
"""

WAYBAR_CONFIG = {
    "layer": "top", "position": "top", "height": BAR_HEIGHT,
    "modules-left": [], "modules-center": [], "modules-right": ["tray"],
    "tray": {"icon-size": 22, "spacing": 8},
}
WAYBAR_STYLE = """* { font-family: "Noto Sans CJK TC", sans-serif; font-size: 13px; }
window#waybar { background: #202020; color: #ffffff; }
"""

class Sway(shells.DunstSession, ShellSession):
    shell = "sway"
    x11 = False

    def write_files(self):
        self.display_file = os.path.join(self.root, "xwayland-display")
        self.write_file("home/.config/sway/config", SWAY_CONFIG.format(
            w=self.screen[0], h=self.screen[1], display_file=self.display_file))
        self.write_file("home/.config/waybar/config", json.dumps(WAYBAR_CONFIG))
        self.write_file("home/.config/waybar/style.css", WAYBAR_STYLE)
        self.write_dunst_config()

    def start_shell(self):
        env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1")
        self.compositor = self._spawn("sway", ["sway", "--config",
                                               os.path.join(self.config, "sway", "config")],
                                      env=env)
        sockets = wait_until(lambda: [p for p in glob.glob(os.path.join(self.runtime,
                                                                        "wayland-*"))
                                      if not p.endswith(".lock")], GUARD,
                             "sway's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = os.path.basename(sockets[0])
        self.env["SWAYSOCK"] = wait_until(
            lambda: (glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")) or [None])[0],
            GUARD, "sway's IPC socket")
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.env["XDG_CURRENT_DESKTOP"] = "sway"
        def display():
            if os.path.exists(self.display_file):
                with open(self.display_file) as f:
                    return f.read().strip()
            return None
        display = wait_until(display, GUARD, "Xwayland's display")
        self.env["DISPLAY"] = display
        self._spawn("wayvnc", ["wayvnc", "127.0.0.1", str(VNC_PORT)])
        self.rfb = wait_until(self._connect, GUARD, "wayvnc")
        self._closers = [self.rfb.close]
        self.start_dunst()
        self.start_panel()

    def resize(self, screen):
        """The headless output at another size: waybar and the program follow it, as on a
        monitor whose mode was changed."""
        w, h = screen
        self.run("swaymsg", "output", "HEADLESS-1", "resolution", f"{w}x{h}")
        self.screen = tuple(screen)
        wait_until(lambda: (lambda shot: (shot.width, shot.height) == (w, h))(self.screenshot()),
                   GUARD, f"the output at {w}x{h}")

    def _connect(self):
        try:
            return shells.Rfb(VNC_PORT)
        except OSError:
            return None

    def start_panel(self):
        self.panel = self._spawn("waybar", ["waybar"])

    def ready(self):
        # waybar's tray module owns the watcher a moment after the bar is drawn.
        wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD, "waybar's watcher")

    def panel_drawn(self, strip):
        bar = bytes((0x20, 0x20, 0x20))
        return strip.data.count(bar) * 3 > len(strip.data) // 2

    def stop_panel(self):
        self.stop(self.panel)
        wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD, "the watcher to go")

    def panel_strip(self):
        return 0, 0, self.screen[0], BAR_HEIGHT

    def panels(self):
        return [self.panel_strip()]

    def program_env(self):
        env = dict(self.env, **self.qt_look())
        env["QT_QPA_PLATFORM"] = "wayland" if self.variant == "wayland" else "xcb"
        return env

    def screenshot(self):
        blob = self.run_bytes("grim", "-t", "ppm", "-")
        return Image.from_ppm(blob)

    def run_bytes(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, check=True,
                              timeout=GUARD, **self._as_user()).stdout

    def click(self, x, y, button=1):
        self.rfb.click(x, y, button)

    def move_to(self, x, y):
        self.rfb.move(x, y)

    def move_away(self):
        self.rfb.move(self.screen[0] // 2, self.screen[1] // 2)

    def key(self, *keys):
        for key in keys:
            self.rfb.key(KEYSYMS[key])

    def dismiss_menu(self):
        # waybar's GTK menu gets no key from the virtual keyboard, but closes on a click off
        # it; a Qt popup through Xwayland sees no click on the bare desktop, but Escape.
        self.key("Escape")
        self.rfb.click(2, self.screen[1] - 2)

    def tree_windows(self):
        tree = json.loads(self.run("swaymsg", "-t", "get_tree", "--raw"))
        found = []
        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def toplevels_of(self, pid):
        return [{"id": n["id"], "name": n.get("name"), "rect": n.get("rect")}
                for n in self.tree_windows() if n["pid"] == pid]

    def close_window(self, window):
        self.run("swaymsg", f"[con_id={window['id']}]", "kill", check=False)


class SwayTests(shells.DunstChecks, ShellTests, unittest.TestCase):
    session_class = Sway
    host_menu_over_panel = dict.fromkeys(
        ("left-click", "right-click"),
        "waybar pops its own GTK menu at the pointer (gtk_menu_popup_at_pointer), over the "
        "lower half of the bar")
    variant = os.environ.get("LUMAPAD_SWAY_VARIANT", "wayland")
    wayland = variant == "wayland"



if __name__ == "__main__":
    if sys.argv[1:2] in (["wayland"], ["xwayland"]):
        os.environ["LUMAPAD_SWAY_VARIANT"] = sys.argv.pop(1)
        SwayTests.variant = os.environ["LUMAPAD_SWAY_VARIANT"]
        SwayTests.wayland = SwayTests.variant == "wayland"
    shells.require(["sway", "swaymsg", "waybar", "wayvnc", "grim", "dunst", "dunstctl"])
    shells.main(SwayTests)
