#!/usr/bin/python3
"""GNOME Flashback under Xvfb: gnome-flashback (the session's helper daemon: it owns the
StatusNotifierWatcher, org.gnome.Shell and the notification server), gnome-panel and metacity.
`stock`: gnome-panel's stock layout, whose top panel has only the XEmbed notification
area, so the watcher answers that no host is registered; `sni`: the same layout with the Status
Notifier applet added to the top panel (the watcher's host), as a user adds it.

gnome-flashback's modules that talk to system services a headless test does not have (disks,
sound, polkit, input methods, the screensaver) are switched off by gsettings; the desktop
module too (a wallpaper and icons, nothing the tray touches). "Panel gone" is gnome-panel
ended; the watcher stays with gnome-flashback, as it does when a user's panel crashes."""
import os
import sys
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

PANEL_HEIGHT = 24  # both of the stock layout's panels, top and bottom
USER_MENU = 120  # px at the top panel's right end: the user's name "lumapad-e2e" and its icon
APPLET = "status-notifier"
APPLET_SETTINGS = "org.gnome.gnome-panel.object:/org/gnome/gnome-panel/layout/objects/{}/"
LAYOUT = "org.gnome.gnome-panel.layout"
OFF_MODULES = ("a11y-keyboard", "audio-device-selection", "automount-manager", "desktop",
               "input-settings", "input-sources", "polkit", "screencast", "screensaver",
               "end-session-dialog", "idle-monitor", "clipboard")


class Flashback(ShellSession):
    shell = "flashback"
    system_bus = True

    def start_shell(self):
        self._start_display()
        self.env.update(XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="GNOME-Flashback:GNOME",
                        XDG_SESSION_DESKTOP="gnome-flashback-metacity")
        for module in OFF_MODULES:
            self.gsettings("set", "org.gnome.gnome-flashback", module, "false")
        self._spawn("metacity", ["metacity"])
        self._spawn("gnome-flashback", ["gnome-flashback"])
        for name in (shells.WATCHER, "org.freedesktop.Notifications", "org.gnome.Shell"):
            wait_until(lambda: self.name_has_owner(name), GUARD, f"gnome-flashback's {name}")
        self.start_panel()
        if self.variant == "sni":
            self.add_applet()
            # The applet in place before the test takes its picture of the panel without the
            # program's icon (adding it moves the notification area and the clock).
            self.ready()

    def add_applet(self):
        """The Status Notifier applet added at the end of the top panel, as a user adds it:
        once gnome-panel has written its stock layout to its settings (it does so on its
        first start), one more object in them."""
        objects = wait_until(lambda: self.gsettings_list(LAYOUT, "object-id-list"), GUARD,
                             "gnome-panel's stock layout in its settings")
        path = APPLET_SETTINGS.format(APPLET)
        for key, value in (("object-iid", f"'org.gnome.gnome-panel.{APPLET}::{APPLET}'"),
                           ("toplevel-id", "'top-panel'"), ("pack-type", "'end'"),
                           ("pack-index", "3")):
            self.gsettings("set", path, key, value)
        self.gsettings("set", LAYOUT, "object-id-list", repr(objects + [APPLET]))

    def start_panel(self):
        self.panel = self._spawn("gnome-panel", ["gnome-panel"])

    def panel_drawn(self, strip):
        return strip.distinct_colours() > 8

    def ready(self):
        if self.variant == "sni":
            self.wait_for_host("the applet as host")

    def stop_panel(self):
        self.stop(self.panel)

    def panel_strip(self):
        # Up to the user menu at the right end, whose coloured icon gnome-panel redraws a
        # pixel aside when the panel's items move.
        return self.screen[0] // 2, 0, self.screen[0] // 2 - USER_MENU, PANEL_HEIGHT

    def clock(self):
        # Left of the user menu: "Dec 19  07:45".
        return self.screen[0] - USER_MENU - 110, 0, 110, PANEL_HEIGHT

    def panels(self):
        w, h = self.screen
        return [(0, 0, w, PANEL_HEIGHT), (0, h - PANEL_HEIGHT, w, PANEL_HEIGHT)]


class FlashbackTests(ShellTests, unittest.TestCase):
    session_class = Flashback
    variant = "stock"

    def check_notification_shown(self):
        d = self.d
        w, _ = d.screen
        self.wait_for_drawing((w // 2, PANEL_HEIGHT, w // 2, 200), "notification")
        # gnome-flashback keeps a coloured icon in the notification area for as long as a
        # notification is open, next to where the program's icon docks: closed, so that the
        # icon found later is the program's alone.
        server = d.bus().get_object("org.freedesktop.Notifications",
                                    "/org/freedesktop/Notifications")
        with_icon = d.screenshot()
        for _, number in d.answered_notifications():
            server.CloseNotification(dbus.UInt32(number),
                                     dbus_interface="org.freedesktop.Notifications")
        wait_until(lambda: shells.changed_box(with_icon, d.screenshot(), d.panel_strip()),
                   GUARD, "gnome-flashback's notification icon to go")


if __name__ == "__main__":
    if sys.argv[1:2] in (["stock"], ["sni"]):
        FlashbackTests.variant = sys.argv.pop(1)
    FlashbackTests.tray_kind = {"stock": "xembed", "sni": "dbus"}[FlashbackTests.variant]
    shells.require(["Xvfb", "gnome-flashback", "gnome-panel", "metacity", "gsettings",
                    "xdotool", "import"])
    shells.main(FlashbackTests)
