#!/usr/bin/python3
"""Desktop notifications as a notification server on the session bus receives them. The first
network reading after a start is the baseline: it reconnects (with auto-connect on) but
announces nothing, since nothing changed; a later change is announced, and its text says whether
the program reconnects by itself. The backend's going down and coming back are each told once,
with a button on a server that shows buttons."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, alert_body, main, plug_in_network, wait_until  # noqa: E402

TITLE = "Lumapad 網路已變更"
RECONNECTED = "已自動嘗試重新連接本地服務與反向隧道。"
NOT_RECONNECTED = "目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。"

LOST = "Lumapad 連線異常"
RESTORED = "Lumapad 恢復連線"
# Two refreshes 20 s apart, and the commands' own time.
TWO_REFRESHES = 90


class NetworkNotifications(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "notifications"}

    def notices_of_a_run(self, auto_connect):
        """Starts the program, waits for its first network reading (and the reconnect it starts
        with auto-connect on), plugs the network in, and returns every notification the server
        received up to the change's."""
        d = self.desktop
        d.clear_notifications()
        program = d.start_program()
        try:
            item = d.tray_item_of(program.pid)

            def network_shown(text):
                return lambda: any(e["shown"] == "目前網路：" + text for e in item.layout())
            wait_until(network_shown("網路未連線"), 60, "the first network reading in the menu")
            if auto_connect:
                wait_until(lambda: any(e[1:3] == ("lumapad-mac-client", "refresh")
                                       for e in d.commands()), 60,
                           "the reconnect of the first reading")
            plug_in_network()
            self.addCleanup(plug_in_network, False)
            wait_until(network_shown("網路已連線"), 60, "the new network in the menu")
            wait_until(d.notifications, 60, "a notification")
            # The program sends its notices in the order it posts them, and the change's before
            # it answers this call; the bus keeps one sender's order: what the server holds
            # after the answer is every notice up to the change's.
            item.layout()
            notices = d.notifications()
        finally:
            program.terminate()
        self.assertEqual(program.popen.returncode, 0)
        return notices

    def test_with_auto_connect_on_the_baseline_reconnects_silently(self):
        self.assertEqual(self.notices_of_a_run(True), [(TITLE, RECONNECTED)])

    def test_with_auto_connect_off_only_the_change_says_how_to_reconnect(self):
        self.desktop.store_preferences(autoConnectEnabled=False)
        try:
            self.assertEqual(self.notices_of_a_run(False), [(TITLE, NOT_RECONNECTED)])
        finally:
            self.desktop.store_preferences()
        self.assertEqual(self.desktop.commands(), [], "auto-connect off: no command ran")


class ConnectionNotices(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "connection-notices",
                "notification_capabilities": "body body-markup icon-static actions"}

    def connection_notices(self):
        return [n for n in self.desktop.notification_calls() if n["title"] in (LOST, RESTORED)]

    def status_runs(self, mode):
        return sum(1 for _, _, event, rest, _ in self.desktop.commands()
                   if event == "status" and rest == f"mode={mode}")

    def test_down_and_back_each_told_once(self):
        d = self.desktop
        program = d.start_program()
        try:
            item = d.tray_item_of(program.pid)
            wait_until(lambda: item.layout()[1]["shown"] == "🟢 連線狀態：已連線", 60,
                       "the green lamp")
            d.demo_mode("fail-service")
            lost = wait_until(lambda: self.connection_notices(), TWO_REFRESHES,
                              "the notice that the backend is down")[0]
            self.assertEqual(lost["title"], LOST)
            self.assertEqual(lost["body"], "🔴 連線狀態：異常")
            # The button, and the same action for a click on the notification itself.
            self.assertEqual(lost["actions"], ["0", "查看完整診斷", "default", ""])
            self.assertTrue(lost["icon"].endswith("com.orbelin.lumapad.menuclient.png"), lost["icon"])
            # Told after the second red refresh, not the first.
            self.assertGreaterEqual(self.status_runs("fail-service"), 2)

            # The server says the notification was clicked: the diagnostics window opens.
            d.a11y_forget()
            d.invoke_notification_action(lost["id"], "default")
            window = d.wait_for_alert(program.pid, "目前狀態")
            self.assertIn("🔴 本地服務", alert_body(window))
            d.dismiss_dialog(program.pid)

            # Still down at the next refresh: nothing more is said.
            runs = self.status_runs("fail-service")
            wait_until(lambda: self.status_runs("fail-service") > runs + 1, TWO_REFRESHES,
                       "two more refreshes while down")
            self.assertEqual(len(self.connection_notices()), 1)

            d.demo_mode("healthy")
            restored = wait_until(lambda: self.connection_notices()[1:], TWO_REFRESHES,
                                  "the notice that the backend is back")[0]
            self.assertEqual(restored["title"], RESTORED)
            self.assertEqual(restored["body"], "🟢 連線狀態：已連線")
            self.assertEqual(restored["actions"], [])
        finally:
            program.terminate()
        self.assertEqual(program.popen.returncode, 0)
        self.assertEqual([n["title"] for n in self.connection_notices()], [LOST, RESTORED])


if __name__ == "__main__":
    main()
