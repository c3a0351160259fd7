#!/usr/bin/python3
"""trayer (an XEmbed tray only) under Xvfb with dunst as the notification server: the program's
own Qt menu opens at the icon for either button."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

PANEL_HEIGHT = 28


class Trayer(shells.DunstSession, ShellSession):
    shell = "trayer"

    def write_files(self):
        self.write_dunst_config()

    def start_shell(self):
        self._start_display()
        self.start_dunst()
        self.start_panel()

    def start_panel(self):
        self.panel = self._spawn("trayer", [
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
            "200", "--height", str(PANEL_HEIGHT), "--transparent", "false", "--tint",
            "0x303030", "--SetDockType", "true"])
        wait_until(lambda: self.windows(pid=self.panel.pid), GUARD, "the trayer panel")

    def stop_panel(self):
        self.stop(self.panel)

    def panel_strip(self):
        return self.screen[0] - 200, 0, 200, PANEL_HEIGHT

    def panels(self):
        return [self.panel_strip()]


class TrayerTests(shells.DunstChecks, ShellTests, unittest.TestCase):
    session_class = Trayer
    entry_button = 1



if __name__ == "__main__":
    shells.require(["Xvfb", "trayer", "dunst", "dunstctl", "xdotool", "import"])
    shells.main(TrayerTests)
