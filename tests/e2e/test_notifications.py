#!/usr/bin/python3
"""Desktop notifications at start, as a notification server on the session bus receives them:
the first network update counts as a change, and its text says whether the program reconnects
by itself."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, wait_until  # noqa: E402

TITLE = "Lumapad 網路已變更"
RECONNECTED = "已自動嘗試重新連接本地服務與反向隧道。"
NOT_RECONNECTED = "目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。"


class StartupNotifications(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "notifications"}

    def first_notification_of_a_run(self):
        d = self.desktop
        d.clear_notifications()
        program = d.start_program()
        try:
            first = wait_until(lambda: d.notifications()[:1], 60, "a notification")[0]
        finally:
            program.terminate()
        self.assertEqual(program.popen.returncode, 0)
        return first

    def test_with_auto_connect_on_it_reconnects(self):
        self.assertEqual(self.first_notification_of_a_run(), (TITLE, RECONNECTED))

    def test_with_auto_connect_off_it_says_how_to_reconnect(self):
        self.desktop.store_preferences(autoConnectEnabled=False)
        try:
            self.assertEqual(self.first_notification_of_a_run(), (TITLE, NOT_RECONNECTED))
        finally:
            self.desktop.store_preferences()


if __name__ == "__main__":
    main()
