#!/usr/bin/python3
"""KDE Plasma's plasmashell under Xvfb: kded (5 on Debian 12, 6 on Debian 13) with its
statusnotifierwatcher module is the watcher, the system tray in plasmashell's default panel
(along the bottom) the host, and plasmashell the notification server. kactivitymanagerd must
run first, or the shell aborts. "Panel gone" is plasmashell ended, and on Plasma 5 the
watcher module unloaded."""
import os
import sys
import unittest
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

ACTIVITY_MANAGER = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"
# The default panel along the bottom: its height, and its distance from the screen's edges
# (Plasma 6's panel floats, 8 px off the bottom and the sides, once the wallpaper is drawn).
PANEL_HEIGHT, PANEL_MARGIN = shells.for_release({"bookworm": (44, 0), "trixie": (40, 8)})

# Plasma 5.27 on Debian 12, 6.3 on Debian 13: the module daemon of its frameworks, by program,
# bus name and interface (both "org.kde.kded<n>"), and the session's version variable.
KDED = shells.for_release({"bookworm": ("kded5", "5"), "trixie": ("kded6", "6")})
# Whether "panel gone" takes the watcher too: kded6 unloads the module when asked but keeps its
# bus name, and the watcher answers on, as in a session whose plasmashell crashed (saying that a
# host is registered, too, after the host's name went).
WATCHER_UNLOADS = shells.for_release({"bookworm": True, "trixie": False})


class Plasma(ShellSession):
    shell = "plasma"
    qt_theme = "kde"  # Qt's KDE theme reads kdeglobals, as plasmashell does

    def start_shell(self):
        self._start_display()
        self.env.update(XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="KDE",
                        KDE_FULL_SESSION="true", KDE_SESSION_VERSION=KDED[1],
                        QT_QPA_PLATFORM="xcb")
        kded = KDED[0]
        self._spawn(kded, [kded])
        wait_until(lambda: self.name_has_owner(f"org.kde.{kded}"), GUARD, kded)
        self._spawn("kactivitymanagerd", [ACTIVITY_MANAGER])
        wait_until(lambda: self.name_has_owner("org.kde.ActivityManager"), GUARD,
                   "kactivitymanagerd")
        self.start_panel()
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "plasmashell's notification server")

    def kded(self, call):
        kded = KDED[0]
        self.run("dbus-send", "--session", "--print-reply", f"--dest=org.kde.{kded}", "/kded",
                 f"org.kde.{kded}.{call}", "string:statusnotifierwatcher")

    def start_panel(self):
        self.kded("loadModule")
        wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD, f"{KDED[0]}'s watcher")
        self.panel = self._spawn("plasmashell", ["plasmashell", "--no-respawn"])

    def panel_drawn(self, strip):
        return strip.distinct_colours() > 8

    def desktop_drawn(self, shot):
        # The wallpaper (the X root is black before it), and Plasma 6's panel afloat: it
        # starts at the screen's edge and moves off it a moment later.
        w, h = self.screen
        wallpaper = shells.pixel_at(shot, w // 2, h // 4) != (0, 0, 0)
        edge = shells.pixel_at(shot, w // 2, h - 1)
        panel = shells.pixel_at(shot, w // 2, h - PANEL_MARGIN - PANEL_HEIGHT // 2)
        if not wallpaper or (PANEL_MARGIN and edge == panel):
            return False
        # At rest: the panel floats off the edge in an animation.
        last, self._last_shot = getattr(self, "_last_shot", None), shot
        return last is not None and last.data == shot.data

    def ready(self):
        # The system tray announces itself as the host once the panel is loaded.
        self.wait_for_host("the tray host")

    def stop_panel(self):
        self.stop(self.panel)
        if WATCHER_UNLOADS:
            self.kded("unloadModule")
            wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD,
                       "the watcher to go")
        else:
            # Its IsStatusNotifierHostRegistered stays true: the host is gone with its name.
            wait_until(lambda: not [n for n in self.bus().list_names()
                                    if str(n).startswith("org.kde.StatusNotifierHost-")],
                       GUARD, "the tray host to go")

    def panel_strip(self):
        # A few pixels inside the panel's top edge: the wallpaper above it is drawn later
        # than the panel and is full of colour; inside the floating panel's place too, and
        # in the one it has while it starts (at the edge), short of its rounded corners: the
        # wallpaper shows around it.
        w, h = self.screen
        top = h - PANEL_MARGIN - PANEL_HEIGHT + 8
        return w // 2, top, w // 2 - 2 * PANEL_MARGIN, h - PANEL_MARGIN - top

    def clock(self):
        # The bottom panel's right end, left of its show-desktop button: time over date.
        w, h = self.screen
        return w - 160 - PANEL_MARGIN, h - PANEL_MARGIN - PANEL_HEIGHT, 130, PANEL_HEIGHT

    def never_the_icon(self):
        # The tray is left of the clock; a new minute's digits have coloured edges.
        return [self.clock()]

    def panels(self):
        w, h = self.screen
        return [(PANEL_MARGIN, h - PANEL_MARGIN - PANEL_HEIGHT, w - 2 * PANEL_MARGIN,
                 PANEL_HEIGHT)]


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
        self.wait_for_drawing(region, "notification")
        # Without a compositor, plasmashell maps the popup before its layout is done and then
        # moves the window down to sit above the panel; the first picture stays where it was
        # mapped, unpainted (the wallpaper shows through it), and a click there reaches the
        # desktop. The point is taken from the popup's window once it is painted where it is.
        x, y, w, h = wait_until(self.painted_popup, GUARD, "plasmashell's popup painted in place")
        self.d.save(self.d.screenshot(), "notification")
        # Below the popup's heading (the program's name, the time, the close button), where
        # its text is.
        return x + w // 2, y + h // 2

    def painted_popup(self):
        """The box of plasmashell's notification window when the screen shows it drawn in
        its place (mostly its flat background, the same place before and after the
        screenshot), else None."""
        d = self.d
        def popup():
            for window in d.visible_windows(d.panel.pid):
                kind = d.x("xprop", "-id", str(window["id"]), "_NET_WM_WINDOW_TYPE",
                           check=False)
                if "_NET_WM_WINDOW_TYPE_NOTIFICATION" in kind:
                    return window["x"], window["y"], window["width"], window["height"]
            return None
        box = popup()
        if not box or box[2] < 40 or box[3] < 20:
            return None
        pixels = Counter(d.screenshot().crop(*box).pixels())
        painted = pixels.most_common(1)[0][1] > pixels.total() // 3
        return box if painted and popup() == box else None


if __name__ == "__main__":
    shells.require(["Xvfb", "plasmashell", KDED[0], ACTIVITY_MANAGER, "xdotool", "import"])
    shells.main(PlasmaTests)
