#!/usr/bin/python3
"""XFCE's panel with its systray plugin (a StatusNotifierWatcher and host, and an XEmbed tray)
under Xvfb, xfwm4 as window manager (it makes the work area of the panel's strut, as in a user's
session) and xfce4-notifyd as the notification server. `dbus`: the program on the panel's
session bus, so its icon must be a StatusNotifierItem; `xembed`: the panel on a bus of its own,
so to the program there is no watcher and its icon docks by XEmbed."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

PANEL_HEIGHT = 30
NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"
WATCHER = "org.kde.StatusNotifierWatcher"

# One panel along the top of the screen holding only the systray plugin (xfconf's own file:
# without it the panel asks on first start which layout to use).
PANEL_XML = f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{PANEL_HEIGHT}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class Xfce(ShellSession):
    shell = "xfce"

    def write_files(self):
        self.write_file("home/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                        PANEL_XML)

    def start_shell(self):
        self._start_display()
        self.env["XDG_CURRENT_DESKTOP"] = "XFCE"
        self.panel_env = self.env
        if self.variant == "xembed":
            self.panel_env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=self._start_bus_at(
                "panel-bus", os.path.join(self.runtime, "panel-bus")))
        self._spawn("xfwm4", ["xfwm4", "--compositor=off"])
        self.notifier = self._spawn("xfce4-notifyd", [NOTIFYD])
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "xfce4-notifyd on the bus")
        self.start_panel()

    def start_panel(self):
        self.panel = self._spawn("xfce4-panel", ["xfce4-panel"], env=self.panel_env)

    def ready(self):
        if self.variant == "dbus":
            # The systray plugin owns the watcher about 1.5 s after the panel is drawn.
            wait_until(lambda: self.name_has_owner(WATCHER), GUARD, "the panel's watcher")

    def stop_panel(self):
        self.stop(self.panel)
        wait_until(lambda: not self.name_has_owner(WATCHER), GUARD, "the watcher to go")

    def panel_strip(self):
        return 0, 0, self.screen[0], PANEL_HEIGHT

    def panels(self):
        return [self.panel_strip()]


class XfceTests(ShellTests, unittest.TestCase):
    session_class = Xfce
    variant = tray_kind = "dbus"

    host_faults = {"body-click": "xfce4-notifyd 4.18 closes a notification that is clicked "
                                 "and runs none of its actions (its buttons do)"}

    def check_notification_shown(self):
        # xfce4-notifyd draws each notification as a window of its own.
        windows = wait_until(lambda: self.d.x("xdotool", "search", "--onlyvisible", "--class",
                                              "xfce4-notifyd", check=False).split(), GUARD,
                             "xfce4-notifyd's window")
        self.d.save(self.d.screenshot(), "notification")
        box = self.d.window_info(int(windows[0]))
        return self.text_point((box["x"], box["y"], box["width"], box["height"]))


if __name__ == "__main__":
    if sys.argv[1:2] in (["dbus"], ["xembed"]):
        XfceTests.variant = sys.argv.pop(1)
    XfceTests.tray_kind = XfceTests.variant
    shells.require(["Xvfb", "xfce4-panel", "xfwm4", NOTIFYD, "xdotool", "import"])
    shells.main(XfceTests)
