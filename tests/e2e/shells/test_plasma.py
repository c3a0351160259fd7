#!/usr/bin/python3
"""KDE Plasma's plasmashell under Xvfb: kded5 with its statusnotifierwatcher module is the
watcher, the system tray in plasmashell's default panel (along the bottom) the host, and
plasmashell the notification server. kactivitymanagerd must run first, or the shell aborts.
"Panel gone" is plasmashell ended and the watcher module unloaded."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

ACTIVITY_MANAGER = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"
PANEL_HEIGHT = 44


class Plasma(ShellSession):
    shell = "plasma"

    def start_shell(self):
        self._start_display()
        self.env.update(XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="KDE",
                        KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
                        QT_QPA_PLATFORM="xcb")
        self._spawn("kded5", ["kded5"])
        wait_until(lambda: self.name_has_owner("org.kde.kded5"), GUARD, "kded5")
        self._spawn("kactivitymanagerd", [ACTIVITY_MANAGER])
        wait_until(lambda: self.name_has_owner("org.kde.ActivityManager"), GUARD,
                   "kactivitymanagerd")
        self.start_panel()
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "plasmashell's notification server")

    def kded(self, call):
        self.run("dbus-send", "--session", "--print-reply", "--dest=org.kde.kded5", "/kded",
                 f"org.kde.kded5.{call}", "string:statusnotifierwatcher")

    def start_panel(self):
        self.kded("loadModule")
        wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD, "kded5's watcher")
        self.panel = self._spawn("plasmashell", ["plasmashell", "--no-respawn"])

    def panel_drawn(self, strip):
        return strip.distinct_colours() > 8

    def ready(self):
        # The system tray announces itself as the host once the panel is loaded.
        self.wait_for_host("the tray host")

    def stop_panel(self):
        self.stop(self.panel)
        self.kded("unloadModule")
        wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD, "the watcher to go")

    def panel_strip(self):
        # A few pixels inside the panel's top edge: the wallpaper above it is drawn later
        # than the panel and is full of colour.
        inside = PANEL_HEIGHT - 8
        return self.screen[0] // 2, self.screen[1] - inside, self.screen[0] // 2, inside

    def clock(self):
        # The bottom panel's right end, left of its show-desktop button: time over date.
        w, h = self.screen
        return w - 160, h - PANEL_HEIGHT, 130, PANEL_HEIGHT

    def panels(self):
        return [(0, self.screen[1] - PANEL_HEIGHT, self.screen[0], PANEL_HEIGHT)]


class PlasmaTests(ShellTests, unittest.TestCase):
    session_class = Plasma
    # Plasma sends Activate for a left click too; the program declines it, and Plasma then
    # shows the same menu of its own as for a right click. Plasma opens it upwards from the
    # screen's bottom edge, not from the panel's top: so it is under KWin too, with the panel's
    # strut in the work area.
    host_menu_over_panel = dict.fromkeys(
        ("left-click", "right-click"),
        "Plasma draws and places its own menu for the item; it ends at the screen's bottom "
        "edge, over the panel's right part")

    tool_tip_title_is_plain = True

    def test_8_tool_tip_shows_markup_characters_as_written(self):
        # Plasma's tool tip, above the panel at the icon.
        w, h = self.d.screen
        self.tool_tip_shows_the_title_as_written((w // 2, h - PANEL_HEIGHT - 160, w // 2, 158))

    def check_notification_shown(self):
        # plasmashell's popup, above the panel at the right.
        w, h = self.d.screen
        region = (w // 2, h - PANEL_HEIGHT - 300, w // 2, 290)
        shot = self.wait_for_drawing(region, "notification")
        # Below the popup's heading (the program's name, the time, the close button), where
        # its text is.
        x, y, w, h = shells.changed_box(self.before, shot, region)
        return x + w // 2, y + h // 2


if __name__ == "__main__":
    shells.require(["Xvfb", "plasmashell", "kded5", ACTIVITY_MANAGER, "xdotool", "import"])
    shells.main()
