#!/usr/bin/python3
"""The 保持喚醒 row on a desktop whose session bus starts with no keep-awake service and that
has no system bus (only a notification server, as a bare window manager's session): it says
the holds are not in effect and why, and 已開啟 only once services that grant them are there
(services that come later get the holds, and the row follows)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, wait_until  # noqa: E402

ROW = "保持喚醒："


class KeepAwake(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "keep-awake"}

    @classmethod
    def prepare(cls, d):
        # No system bus: logind's idle lock is out of reach, as in a container or a minimal
        # session.
        d.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(d.root, "no-system-bus")
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid)
        wait_until(lambda: cls.item.layout()[1]["shown"] == "🟢 連線狀態：已連線", 60,
                   "the healthy state after start-up")

    def row(self, expected, what):
        wait_until(lambda: next(e["shown"] for e in self.item.layout()
                                if e["shown"].startswith(ROW)) == expected, 60, what)

    def test_1_no_service_no_hold(self):
        self.row("保持喚醒：未生效（這個桌面沒有保持喚醒的服務）", "the row without a service")

    def test_2_a_service_that_refuses(self):
        self.desktop.start_hold_service("gnome:refuse")
        self.row("保持喚醒：未生效（系統拒絕了請求）", "the row after a refusal")

    def test_3_services_that_grant(self):
        d = self.desktop
        d.start_hold_service("screensaver")
        d.start_hold_service("powermanagement")
        self.row("保持喚醒：已開啟", "the row once both holds are granted")
        self.assertEqual(len(d.hold_service_call("screensaver", "Holds")), 1)
        self.assertEqual(len(d.hold_service_call("powermanagement", "Holds")), 1)


if __name__ == "__main__":
    main()
