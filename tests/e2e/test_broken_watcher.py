#!/usr/bin/python3
"""An icon whatever the StatusNotifierWatcher does: a watcher that never answers (a hung panel,
another program of the user holding the name) or answers with errors does not keep the icon
off an XEmbed tray that is there, and the program keeps registering, so its D-Bus item appears
once the watcher answers."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, wait_until  # noqa: E402

# What a user waits at most for the icon to appear (the bound; the program's own wait
# for the watcher's word on its host is 2 s).
ICON_BOUND = 15


class IconBesideABrokenWatcher(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "xembed", "name": "broken-watcher"}

    def docked_icon(self, program):
        found = [w for w in self.desktop.visible_windows(program.pid) if w["embedded"]]
        return found[0] if found else None

    def icon_despite(self, broken):
        d = self.desktop
        watcher = d.start_watcher(broken=broken)
        program = d.start_program()
        try:
            started = time.monotonic()
            wait_until(lambda: self.docked_icon(program), ICON_BOUND,
                       f"the XEmbed icon beside a watcher that is {broken}")
            print(f"{broken} watcher: the icon docked after "
                  f"{time.monotonic() - started:.1f} s", file=sys.stderr)
            # It takes the item once it answers: the icon moves to the D-Bus tray.
            d.mend_watcher(watcher)
            item = d.tray_item_of(program.pid)
            wait_until(lambda: not self.docked_icon(program), 60,
                       "the XEmbed icon to leave for the D-Bus tray")
            self.assertEqual(item.layout()[-1]["shown"], "退出 Lumapad")
        finally:
            program.terminate()
            d.stop_watcher(watcher)
        self.assertEqual(program.popen.returncode, 0)

    def test_silent_watcher(self):
        self.icon_despite("silent")

    def test_erroring_watcher(self):
        self.icon_despite("errors")


if __name__ == "__main__":
    main()
