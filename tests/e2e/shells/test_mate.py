#!/usr/bin/python3
"""MATE under Xvfb: mate-panel with its stock layout, marco as window manager and
mate-notification-daemon. `tray`: the stock layout, whose notification area is an XEmbed tray
and, with its own StatusNotifierWatcher, a host; `indicator`: the notification area replaced by
the indicator applet (mate-indicator-applet) with ayatana-indicator-application, whose service
is the watcher and reads an item's icon by name only. The applet is put in the panel's settings
after its first start, as a user adds it; the service is started as the session's autostart
entry starts it. "Panel gone" is mate-panel ended (and, with it, the notification area's
watcher)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

PANEL_HEIGHT = 24  # both of the stock layout's panels, top and bottom
PANEL = "org.mate.panel"
OBJECT_SETTINGS = "org.mate.panel.object:/org/mate/panel/objects/{}/"
# Debian 13 moved the daemon into libexec.
NOTIFICATIONS = shells.for_release({
    "bookworm": "/usr/lib/mate-notification-daemon/mate-notification-daemon",
    "trixie": "/usr/libexec/mate-notification-daemon/mate-notification-daemon"})
INDICATOR_SERVICE = ("/usr/libexec/ayatana-indicator-application/"
                     "ayatana-indicator-application-service")


class Mate(ShellSession):
    shell = "mate"

    def start_shell(self):
        self._start_display()
        self.env.update(XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="MATE",
                        XDG_SESSION_DESKTOP="mate", DESKTOP_SESSION="mate")
        # mate-panel's applets are processes the session bus starts for it: they need the
        # display, which the bus (started before it) does not know yet.
        self.run("dbus-update-activation-environment", "DISPLAY", "XDG_SESSION_TYPE",
                 "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION")
        self.gsettings("set", "org.mate.interface", "gtk-enable-animations", "false")
        self._spawn("marco", ["marco", "--no-composite"])
        self._spawn("mate-notification-daemon", [NOTIFICATIONS])
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "mate-notification-daemon")
        if self.variant == "indicator":
            self._spawn("indicator-service", [INDICATOR_SERVICE])
            wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD,
                       "ayatana-indicator-application's watcher")
        self.start_panel()
        if self.variant == "indicator":
            self.replace_notification_area()
        else:
            wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD,
                       "the notification area's watcher")

    def replace_notification_area(self):
        """The indicator applet in the notification area's place: once mate-panel has written
        its stock layout to its settings (on its first start), the one object swapped for the
        other. mate-panel adds and removes objects as the list changes."""
        objects = wait_until(lambda: self.gsettings_list(PANEL, "object-id-list"), GUARD,
                             "mate-panel's stock layout in its settings")
        path = OBJECT_SETTINGS.format("indicator")
        for key, value in (("object-type", "'applet'"),
                           ("applet-iid", "'IndicatorAppletFactory::IndicatorApplet'"),
                           ("toplevel-id", "'top'"), ("position", "10"),
                           ("panel-right-stick", "true"), ("locked", "true")):
            self.gsettings("set", path, key, value)
        objects = [o for o in objects if o != "notification-area"] + ["indicator"]
        self.gsettings("set", PANEL, "object-id-list", repr(objects))
        # The applet's host: it lists itself on the service as soon as the applet is in.
        wait_until(lambda: self.name_has_owner("org.mate.panel.applet.IndicatorAppletFactory"),
                   GUARD, "the indicator applet")

    def start_panel(self):
        self.panel = self._spawn("mate-panel", ["mate-panel"])

    def panel_drawn(self, strip):
        return strip.distinct_colours() > 8

    def stop_panel(self):
        self.stop(self.panel)
        if self.variant == "tray":
            wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD,
                       "the watcher to go")

    def panel_strip(self):
        return self.screen[0] // 2, 0, self.screen[0] // 2, PANEL_HEIGHT

    def clock(self):
        # The top panel's right end: "Sat Dec 19, 08:01".
        return self.screen[0] - 125, 0, 125, PANEL_HEIGHT

    def panels(self):
        w, h = self.screen
        return [(0, 0, w, PANEL_HEIGHT), (0, h - PANEL_HEIGHT, w, PANEL_HEIGHT)]


HOST_FAULTS = {
    "tray": {},
    # mate-indicator-applet stops the right button's press on its menu bar and hands it to
    # mate-panel, which opens the applet's own menu (About, Remove From Panel, Move, Lock To
    # Panel): only the left button reaches an indicator.
    "indicator": {"right-click-opens": "the indicator applet gives the right button to the "
                                       "panel's own applet menu"},
}


class MateTests(ShellTests, unittest.TestCase):
    session_class = Mate
    variant = "tray"
    tray_kind = "dbus"

    def test_8_tool_tip_shows_markup_characters_as_written(self):
        if self.variant != "tray":
            self.skipTest("the indicator applet shows no tool tips")
        # The notification area joins the tool tip's title and description into one markup
        # text, where a bare "&" made the whole tool tip empty.
        w, _ = self.d.screen
        self.tool_tip_shows_the_title_as_written((w // 2, PANEL_HEIGHT, w // 2, 120))

    def open_menu(self, button, name, timeout=GUARD):
        # mate-notification-daemon keeps the failure notice (it has a button) for a while and
        # closes it on its own, in the middle of a later picture, where it would count as
        # something the click opened: closed first.
        self.d.close_notifications()
        return super().open_menu(button, name, timeout)

    def check_notification_shown(self):
        w, _ = self.d.screen
        region = (w // 2, PANEL_HEIGHT, w // 2, 200)
        shot = self.wait_for_drawing(region, "notification")
        return self.text_point(shells.changed_box(self.before, shot, region))


if __name__ == "__main__":
    if sys.argv[1:2] in (["tray"], ["indicator"]):
        MateTests.variant = sys.argv.pop(1)
    MateTests.host_faults = HOST_FAULTS[MateTests.variant]
    if MateTests.variant == "indicator":
        MateTests.entry_button = 1
    shells.require(["Xvfb", "mate-panel", "marco", NOTIFICATIONS, "gsettings", "xdotool",
                    "import"] + ([INDICATOR_SERVICE] if MateTests.variant == "indicator" else []))
    shells.main(MateTests)
