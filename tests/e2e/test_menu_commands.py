#!/usr/bin/python3
"""Menu commands against the demo backend, chosen through the D-Bus tray's menu: the manual
reconnect, the manual stop (which really ends the local service, and nothing but the backend)
and quit (which stops the backend on the way out). What the user sees is read from the menu as
the host shows it and from the result windows over AT-SPI."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (PYTHON, SOURCE_DIR, DesktopTestCase, alert_body, main,  # noqa: E402
                     port_answers, process_gone, read_line, wait_until)

DISABLED = "🟡 連線狀態：已停用，不會啟動背景服務"
RECONNECTING = "🟡 連線狀態：正在重新連線…"
STOPPED = "🔴 連線狀態：已手動關停，背景服務已停止"
NOBODY = 65534

# The source goes on the command line: the other user may not read the source tree.
with open(os.path.join(SOURCE_DIR, "tests", "fixtures", "bystander.py"), encoding="utf-8") as f:
    BYSTANDER = f.read()


class Bystander:
    """tests/fixtures/bystander.py: a process beside the backend that a stop must leave alone;
    another user's (nobody, through setpriv) with `other_user`."""

    def __init__(self, desktop, name, *args, other_user=False):
        self.name = name
        argv = [PYTHON, "-c", BYSTANDER, *args]
        if other_user:
            argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]
        # The desktop's environment carries its tag, so its sweep ends these too.
        self.popen = subprocess.Popen(argv, env=desktop.env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        read_line(self.popen.stdout, 60, f"{name} to start")

    def alive(self):
        try:
            self.popen.stdin.write(b"still here\n")
            self.popen.stdin.flush()
            return read_line(self.popen.stdout, 60, self.name).strip() == "still here"
        except (AssertionError, BrokenPipeError):
            return False

    def end(self):
        self.popen.kill()
        self.popen.wait(20)


class MenuCommands(DesktopTestCase):
    bystanders = []

    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "commands"}

    @classmethod
    def prepare(cls, d):
        d.store_preferences(autoConnectEnabled=False)
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid)

    def status_line(self):
        return self.item.layout()[1]["shown"]

    def client_commands(self, since=0):
        return [entry for entry in self.desktop.commands()[since:]
                if entry[1] == "lumapad-mac-client"]

    def refresh_now(self):
        """Chooses 立即重新檢查連線 and returns the result window and the commands it ran."""
        d = self.desktop
        command = wait_until(lambda: self.item.item("立即重新檢查連線"), 60,
                             "the manual reconnect in the menu")
        before = len(d.commands())
        d.a11y_forget()
        self.item.click(command["id"])
        # The menu says at once that a reconnect is under way; the status refresh that follows
        # the command comes 1.2 s after it.
        wait_until(lambda: self.status_line() == RECONNECTING, 60, "the reconnecting status",
                   interval=0.02)
        window = d.wait_for_alert(self.program.pid, "刷新連線")
        ran = [entry[2] for entry in self.client_commands(before)]
        d.dismiss_dialog(self.program.pid)
        return window, ran

    def test_1_reconnect_by_hand(self):
        d = self.desktop
        wait_until(lambda: self.status_line() == DISABLED, 60, "the disabled state at start")
        self.assertEqual(self.client_commands(), [], "auto-connect is off: nothing runs")
        window, ran = self.refresh_now()
        # The window reports the refresh command, which ran before the window came.
        self.assertEqual(ran[:1], ["refresh"])
        body = alert_body(window)
        self.assertEqual(body, "🟢 本地服務: 已在 127.0.0.1:8765 重新啟動\n🟢 桌面橋接: 已重新載入\n"
                               "🟢 反向隧道: 已重新連到 relay.example.net\n重新連線完成。")
        self.assertTrue(d.service_running())
        # Auto-connect is on again; the refresh that followed shows the healthy state.
        wait_until(lambda: self.status_line() == "🟢 連線狀態：已連線", 60, "the healthy state")
        layout = self.item.layout()
        self.assertEqual(self.item.item("自動維持連線", layout)["toggle_state"], 1)
        self.assertEqual(layout[17]["shown"], "手動停止連線")

    def check_bystanders(self):
        for bystander in type(self).bystanders:
            self.assertTrue(bystander.alive(), f"{bystander.name} was killed")

    def test_2_manual_stop_ends_the_local_service(self):
        d = self.desktop
        service = wait_until(lambda: d.service_running() and d.service_pid(), 60,
                             "the demo service")
        # Beside the backend: a client of its service, and (as root) another user's listener on
        # the bridge's port and another user's process whose command line names the service.
        bystanders = [Bystander(d, "a client of the service", "connect", "8765")]
        if os.geteuid() == 0:
            bystanders += [
                Bystander(d, "another user's listener on 8766", "listen", "8766",
                          other_user=True),
                Bystander(d, "another user's process naming the service", "idle",
                          "lumapad-mac-service", other_user=True)]
        type(self).bystanders = bystanders
        for bystander in bystanders:
            self.addClassCleanup(bystander.end)
        stop = wait_until(lambda: self.item.item("手動停止連線"), 60, "the manual stop")
        d.a11y_forget()
        self.item.click(stop["id"])
        window = d.wait_for_alert(self.program.pid, "手動關停連線")
        body = alert_body(window)
        self.assertTrue(body.endswith("\n\n已同步關閉自動連線。"), body)
        # No user manager runs here: the job lines say nothing, not even that one is missing.
        for complaint in ("command not found", "Failed to connect", "launchctl"):
            self.assertNotIn(complaint, body)
        # The stop script has signalled it before the window shows: the service ends for real.
        wait_until(lambda: process_gone(service) and not port_answers(), 60,
                   "the demo service to end")
        self.assertEqual(self.status_line(), STOPPED)
        self.assertEqual(self.item.tooltip_title(), "Lumapad · 異常 · 未同步")
        d.dismiss_dialog(self.program.pid)
        layout = self.item.layout()
        self.assertEqual(self.item.item("自動維持連線", layout)["toggle_state"], 0)
        self.assertEqual(layout[17]["shown"], "立即重新檢查連線")
        self.check_bystanders()

    def test_3_quit_stops_the_backend(self):
        d = self.desktop
        self.refresh_now()
        wait_until(d.service_running, 60, "the demo service back after the reconnect")
        service = d.service_pid()
        self.item.click(self.item.item("退出 Lumapad")["id"])
        # Termination runs the stop script (with its own 8 s time-out) before the program
        # leaves: once it has left, the service is gone.
        self.assertEqual(self.program.wait_exit(60), 0)
        wait_until(lambda: process_gone(service) and not port_answers(), 60,
                   "the demo service to stop on quit")
        self.assertEqual(d.program_pids(), [])
        self.check_bystanders()


if __name__ == "__main__":
    main()
