#!/usr/bin/python3
"""GNOME Shell on X11 (`gnome-shell --x11` under Xvfb) with the AppIndicator extension, which
is the StatusNotifierWatcher and host; the shell itself is the notification server. Run at
1366x768 and at 1280x800: the whole menu must be on the screen at both.

The shell wants a system bus (its own here) and must not find /run/systemd (it would then ask
logind for a session this test does not have): a tmpfs hides it in the test's mount
namespace. The extension is enabled with gsettings before the shell starts; "panel gone" is
the extension disabled, which drops the watcher as a panel's exit would."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

EXTENSION = "ubuntu-appindicators@ubuntu.com"
PANEL_HEIGHT = 32


class Gnome(ShellSession):
    shell = "gnome"
    system_bus = True

    def start_shell(self):
        if os.geteuid() == 0 and os.path.isdir("/run/systemd"):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
        self._start_display()
        self.env.update(XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="GNOME",
                        XDG_SESSION_DESKTOP="gnome", GNOME_SHELL_SESSION_MODE="user")
        self.gsettings("set", "org.gnome.shell", "disable-user-extensions", "false")
        self.gsettings("set", "org.gnome.shell", "welcome-dialog-last-shown-version", "'99'")
        self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        self.start_panel()
        self.compositor = self._spawn("gnome-shell", ["gnome-shell", "--x11", "--replace"])
        wait_until(lambda: self.name_has_owner("org.gnome.Shell"), GUARD, "gnome-shell")
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "the shell's notification service")

    def gsettings(self, *args):
        self.run("gsettings", *args)

    def start_panel(self):
        self.gsettings("set", "org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']")

    def ready(self):
        wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD,
                   "the extension's watcher")
        # The shell starts in the overview; a user's first Escape leaves it.
        self.key("Escape")

    def stop_panel(self):
        self.gsettings("set", "org.gnome.shell", "enabled-extensions", "[]")
        wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD,
                   "the watcher to go")

    def panel_strip(self):
        return self.screen[0] // 2 + 60, 0, self.screen[0] // 2 - 60, PANEL_HEIGHT


class GnomeTests(ShellTests, unittest.TestCase):
    session_class = Gnome
    screen = (1366, 768)

    def settings_row(self, box, shot):
        """Where the menu is folded into sections (it would not fit), 查看與設定 is the row
        above 退出 Lumapad; the extension opens the section in place (scrolling it where it
        is long), and the menu must still end on the screen. Its first entry, 查看完整診斷,
        is the one clicked then: it opens the diagnostics window."""
        rows = shells.text_rows(shot, box)
        if len(rows) >= 20:
            return super().settings_row(box, shot)
        top, height = rows[-2]
        self.d.click(box[0] + box[2] // 2, top + height // 2)
        box, shot = self.wait_for_menu("menu-section-open", "the section 查看與設定 to open",
                                       previous=box)
        self.assertLess(box[1] + box[3], self.d.screen[1] - 2,
                        "the opened section runs off the bottom of the screen")
        below = [row for row in shells.text_rows(shot, box) if row[0] > top + height + 4]
        first, first_height = below[0]
        return box[0] + box[2] // 3, first + first_height // 2

    def check_notification_shown(self):
        self.d.save(self.d.screenshot(), "notification")


if __name__ == "__main__":
    if sys.argv[1:2] in (["1366x768"], ["1280x800"]):
        GnomeTests.screen = tuple(int(n) for n in sys.argv.pop(1).split("x"))
        GnomeTests.variant = "x".join(map(str, GnomeTests.screen))
    shells.require(["Xvfb", "gnome-shell", "gjs", "gsettings", "xdotool", "import"])
    shells.main()
