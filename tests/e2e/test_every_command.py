#!/usr/bin/python3
"""Every command entry of the status menu chosen once against the demo backend, through the
D-Bus tray's menu, each giving the window or the effect it stands for. (The manual reconnect,
the manual stop, quit and restart have their own files; they are chosen here too where the
sequence needs them.)"""
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, alert_body, main, wait_until  # noqa: E402


class EveryCommand(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "every-command"}

    @classmethod
    def prepare(cls, d):
        # "Open with the default application" goes to xdg-open; a stand-in first on PATH notes
        # what it was asked to open.
        cls.opened = os.path.join(d.home, "opened.txt")
        tools = os.path.join(d.home, "bin")
        os.makedirs(tools, exist_ok=True)
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{cls.opened}'\n")
        os.chmod(opener, stat.S_IRWXU)
        d.env["PATH"] = tools + os.pathsep + d.env.get("PATH", "")
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid)
        wait_until(lambda: cls.item.layout()[1]["shown"] == "🟢 連線狀態：已連線", 60,
                   "the healthy state after start-up")

    def choose(self, shown):
        """Chooses the entry shown as `shown` (its beginning) and returns what it opened."""
        d = self.desktop
        entry = wait_until(lambda: next((i for i in self.item.layout()
                                         if i.get("shown", "").startswith(shown)), None),
                           60, f"the entry 「{shown}」")
        self.assertTrue(entry["enabled"], shown)
        d.a11y_forget()
        self.item.click(entry["id"])

    def expect_window(self, title, body_part=None):
        d = self.desktop
        window = d.wait_for_alert(self.program.pid, title)
        if body_part is not None:
            self.assertIn(body_part, alert_body(window))
        d.dismiss_dialog(self.program.pid)
        return window

    def test_1_diagnostics_windows(self):
        self.choose("查看完整診斷")
        self.expect_window("目前狀態", "🟢 本地服務")
        self.choose("檢查 Codex 版本與 Remote Control")
        self.expect_window("Codex 版本與 Remote Control", "🟢 Codex CLI: ")

    def test_2_switches(self):
        layout = self.item.layout()
        self.assertEqual(self.item.item("保持電腦醒著（防止斷線）", layout)["toggle_state"], 1)
        self.choose("保持電腦醒著")
        self.expect_window("已關閉保持喚醒", "已釋放防睡眠請求")
        self.assertEqual(self.item.item("保持電腦醒著（防止斷線）")["toggle_state"], 0)
        self.choose("保持電腦醒著")
        self.expect_window("已開啟保持喚醒")

        entry = os.path.join(self.desktop.config, "autostart", "com.orbelin.lumapad.menuclient.desktop")
        self.assertFalse(os.path.exists(entry))
        self.choose("開機自動啟動菜單欄")
        self.expect_window("已開啟開機自動啟動", "已保存開機自動啟動設定")
        self.assertTrue(os.path.exists(entry))
        with open(entry, encoding="utf-8") as text:
            # The program was pointed at the backend by the variable, which a login does not
            # set: the entry carries it (test_start_at_login.py runs it).
            self.assertIn(f'Exec=env "LUMAPAD_REPO_PATH={self.desktop.repo}" '
                          f'"{os.path.realpath(os.environ["LUMAPAD_PROGRAM"])}"',
                          text.read().replace(os.environ["LUMAPAD_PROGRAM"],
                                              os.path.realpath(os.environ["LUMAPAD_PROGRAM"])))
        self.choose("開機自動啟動菜單欄")
        self.expect_window("已關閉開機自動啟動")
        self.assertFalse(os.path.exists(entry))

        self.choose("自動維持連線")
        self.expect_window("已關閉自動連線", "已停止本地服務")
        wait_until(lambda: self.item.layout()[17]["shown"] == "立即重新檢查連線", 60,
                   "the manual reconnect offered")
        self.choose("自動維持連線")
        self.expect_window("已開啟自動連線")
        wait_until(lambda: self.item.layout()[1]["shown"] == "🟢 連線狀態：已連線", 60,
                   "the healthy state after reconnecting")

    def test_3_mode_and_guides(self):
        self.choose("使用官方 ChatGPT 模式")
        self.expect_window("已切換連接模式", "目前模式：官方 ChatGPT。")
        layout = self.item.layout()
        self.assertEqual(layout[2]["shown"], "連接模式：官方 ChatGPT")
        self.assertEqual(layout[16]["shown"], "使用 Lumapad 自托管模式")
        self.choose("使用 Lumapad 自托管模式")
        self.expect_window("已切換連接模式", "目前模式：Lumapad 自托管。")

        self.choose("官方 ChatGPT 連接說明")
        self.expect_window("官方 ChatGPT 連接說明", "官方 ChatGPT 手機連接流程：")
        # No Codex App on this desktop (test_choose_backend.py installs one): the program says
        # so, as the menu's row does.
        self.choose("打開 Codex App")
        self.expect_window("未找到 Codex App", "請先安裝最新版 Codex App：")

    def test_4_open_the_project_folder(self):
        self.choose("打開專案資料夾")

        def opened():
            if not os.path.exists(self.opened):
                return None
            with open(self.opened) as notes:
                return notes.read().split()
        urls = wait_until(opened, 60, "the folder handed to the default application")
        self.assertEqual(urls, ["file://" + self.desktop.repo])

    def test_5_settings_dialog(self):
        d = self.desktop
        self.choose("連線與 Token 設定…")
        window = d.wait_for_alert(self.program.pid, "Lumapad 連線與桌面設定")
        self.assertIn("顯示手機配對 QR", str(window))
        # Escape closes the dialog without saving.
        env = os.path.join(d.repo, ".env")
        with open(env, "rb") as file:
            before = file.read()
        d.dismiss_dialog(self.program.pid, key="Escape")
        with open(env, "rb") as file:
            self.assertEqual(file.read(), before)


if __name__ == "__main__":
    main()
