#!/usr/bin/python3
"""No secret of .env leaves the places it belongs in, while the program on the desktop goes
through every feature once against the demo backend, chosen through the D-Bus tray's menu.

The three secrets of .env (the phone app token, the desktop service token, the speech key) are
long random values. Meanwhile a thread of the test reads every process's command line every
10 ms, a second accessibility listener keeps every window the program shows, and the whole
accessible tree is read at every window. Afterwards no secret may be on any command line, in
any accessible text (the masked fields expose a length and nothing else), in the tray's menu or
tooltip, in any notification, or in the program's standard output and error. Where each secret
does belong is checked too, so that the absence means something: the service token reaches the
service (it answers 200 only to it), the app token is inside the pairing QR, the masked fields
hold values of the secrets' lengths.

The settings window's save keeps the mode of an existing .env (0640 here) and creates a missing
one with mode 0600.
"""
import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import watch  # noqa: E402
from watch import desktop  # noqa: E402

PROGRAM, SANITIZED = watch.program_under_test()
wait_until = desktop.wait_until

HEALTHY = "🟢 連線狀態：已連線"
SETTINGS_TITLE = "Lumapad 連線與桌面設定"
SAVED_TITLE = "設定已保存並開始重新檢查"
MASKED_FIELDS = {"手機 App Token": "LUMAPAD_APP_API_TOKEN",
                 "電腦本機 Token": "LUMAPAD_MAC_SERVICE_TOKEN",
                 "OpenAI API Key": "OPENAI_API_KEY"}
RECONNECT_ENTRY = 17  # 手動停止連線 / 立即重新檢查連線


def find_node(tree, role, name):
    return next((n for n in watch.nodes(tree) if n["role"] == role and n["name"] == name), None)


class Secrets(desktop.DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "secrets"}

    @classmethod
    def prepare(cls, d):
        cls.values = watch.make_secrets()
        cls.env_path = watch.write_env(d.repo, cls.values, 0o640)
        cls.sanitizer_folder = tempfile.mkdtemp(prefix="sanitizer-", dir=d.root)
        if SANITIZED:
            d.env.update(watch.sanitizer_environment(cls.sanitizer_folder))
        # "Open with the default application" goes to xdg-open; a stand-in first on PATH
        # notes what it was asked to open.
        cls.opened = os.path.join(d.home, "opened.txt")
        tools = os.path.join(d.home, "bin")
        os.makedirs(tools)
        with open(os.path.join(tools, "xdg-open"), "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{cls.opened}'\n")
        os.chmod(os.path.join(tools, "xdg-open"), stat.S_IRWXU)
        d.env["PATH"] = tools + os.pathsep + d.env["PATH"]

        cls.sampler = watch.CommandLineSampler(cls.values)
        cls.sampler.start()
        if not cls.sampler.prove_sees():
            raise AssertionError("the command-line sampler does not see other processes")
        cls.recorder = watch.AccessibilityRecorder(d)
        cls.trees = []  # (where, the program's whole accessible tree)
        cls.tray_texts = []  # (where, texts of the tray item)
        cls.walked = []
        cls.exit_status = None
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid, timeout=60)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "sampler", None):
            cls.sampler.stop()
        super().tearDownClass()

    # steps

    def status_line(self):
        return self.item.layout()[1]["shown"]

    def note_tray(self, where):
        layout = self.item.layout()
        texts = [entry["label"] for entry in layout]
        texts += watch.strings_in(self.item.property("ToolTip"))
        texts.append(str(self.item.property("Title")))
        type(self).tray_texts.append((where, texts))

    def read_tree(self, where):
        tree = watch.accessible_tree(self.desktop, self.program.pid)
        type(self).trees.append((where, tree))
        return tree

    def choose(self, shown):
        entry = wait_until(lambda: next((e for e in self.item.layout()
                                         if e["shown"].startswith(shown) and e["enabled"]),
                                        None), 60, f"the entry 「{shown}」")
        self.desktop.a11y_forget()
        self.item.click(entry["id"])

    def window(self, title):
        """Waits for the result window `title`, reads the program's whole tree while it is
        open, and closes it."""
        d, pid = self.desktop, self.program.pid
        tree = d.wait_for_alert(pid, title, timeout=60)
        self.read_tree(title)
        self.note_tray(title)
        self.close(tree)
        type(self).walked.append(title)
        return tree

    def close(self, tree):
        """Closes a window by a mouse click on its button 好. (Not by Return: Qt 6.4's AT-SPI
        bridge holds each key event until the accessibility registry answers, and drops
        without freeing the release of a key whose press closed the window, which an
        AddressSanitizer build reports as a leak at exit.)"""
        d, pid = self.desktop, self.program.pid
        x, y, width, height = find_node(tree, "push button", "好")["extents"]
        point = (x + width // 2, y + height // 2)

        def under_point():
            found = [w for w in d.dialogs(pid)
                     if w["x"] <= point[0] < w["x"] + w["width"] and
                     w["y"] <= point[1] < w["y"] + w["height"]]
            return min(found, key=lambda w: w["width"] * w["height"]) if found else None

        window = wait_until(under_point, 60, "the window under its button")
        d.click(*point)
        wait_until(lambda: all(w["id"] != window["id"] for w in d.visible_windows(pid)), 60,
                   "the window to close")

    def wait_healthy(self, what):
        wait_until(lambda: self.status_line() == HEALTHY, 60, what)

    def press(self, tree, name):
        """Clicks a push button of an open dialog where its accessible extents say it is."""
        button = find_node(tree, "push button", name)
        self.assertIsNotNone(button, name)
        x, y, width, height = button["extents"]
        self.desktop.click(x + width // 2, y + height // 2)

    def pairing_link_on_screen(self, window):
        """The QR code in the pairing window, decoded from a screenshot as a phone reads it."""
        d = self.desktop
        path = os.path.join(d.root, "pairing.png")
        box = (window["x"], window["y"], window["width"], window["height"])

        seen = []

        def decoded():
            d.screenshot().crop(*box).save_png(path)
            out = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True,
                                 text=True).stdout.strip()
            if not out.startswith("lumapad://configure?"):
                return None
            # The same reading twice in a row: a frame caught while the window was still being
            # drawn (a slow, sanitized program under load) is not taken for the code.
            seen.append(out)
            return out if len(seen) >= 2 and seen[-1] == seen[-2] else None

        return wait_until(decoded, 60, "a readable QR code in the pairing window", interval=0.2)

    def save_through_settings(self, where, with_pairing):
        """連線與 Token 設定…, optionally 顯示手機配對 QR and back, then 保存並刷新."""
        d, pid = self.desktop, self.program.pid
        known = {w["id"] for w in d.dialogs(pid)}
        self.choose("連線與 Token 設定…")
        settings = d.wait_for_alert(pid, SETTINGS_TITLE, timeout=60)
        tree = self.read_tree(f"{where}: settings")
        if with_pairing:
            self.check_masked_fields(tree)
            settings_window = wait_until(
                lambda: next((w for w in d.dialogs(pid) if w["id"] not in known), None), 60,
                "the settings window")
            known.add(settings_window["id"])
            d.a11y_forget()
            self.press(settings, "顯示手機配對 QR")
            pairing_tree = d.wait_for_alert(pid, "手機配對 QR", timeout=60)
            self.read_tree(f"{where}: pairing QR")
            pairing = wait_until(
                lambda: next((w for w in d.dialogs(pid) if w["id"] not in known), None), 60,
                "the pairing window")
            link = self.pairing_link_on_screen(pairing)
            # Where the app token belongs: inside the code, for the phone's camera.
            head, _, token = link.partition("&token=")
            self.assertTrue(token == self.values["LUMAPAD_APP_API_TOKEN"],
                            f"the code reads {head}&token=<{len(token)} characters>")
            self.close(pairing_tree)
            type(self).walked.append("手機配對 QR")
            # The settings window is still open under it, with its values.
            self.assertTrue(any(w["id"] == settings_window["id"] for w in d.dialogs(pid)))
            self.read_tree(f"{where}: settings after the QR window")
        d.a11y_forget()
        self.press(settings, "保存並刷新")
        self.window(SAVED_TITLE)

    def check_masked_fields(self, tree):
        """What Qt shows a screen reader of a QLineEdit in password mode: the role "password
        text", the row title as name, the placeholder as description, an empty text and the
        length. The plain URL field shows its text, so the reader does read field texts."""
        for name, key in MASKED_FIELDS.items():
            with self.subTest(field=name):
                field = find_node(tree, "password text", name)
                self.assertIsNotNone(field, f"a masked field 「{name}」")
                self.assertEqual(field.get("text"), "")
                self.assertEqual(field.get("characters"), len(self.values[key]))
        url = find_node(tree, "text", "手機連線 API URL")
        self.assertEqual(url.get("text"), "https://relay.example.net")

    # the walk

    def test_1_every_feature_once(self):
        d = self.desktop
        # Start-up refresh and the live session: the service answers 200 only to the service
        # token, and the menu shows the project it sent.
        wait_until(lambda: self.item.layout()[7]["shown"] == "同步專案：demo", 60,
                   "the live session's project in the menu")
        with open(d.demo_file("requests.log")) as log:
            self.assertIn("GET /desktop/projects 200", log.read())
        self.note_tray("start")

        self.choose("查看完整診斷")
        self.window("目前狀態")
        self.choose("檢查 Codex 版本與 Remote Control")
        self.window("Codex 版本與 Remote Control")

        self.choose("手動停止連線")
        self.window("手動關停連線")
        self.choose("立即重新檢查連線")
        self.window("刷新連線")
        self.wait_healthy("the healthy state after the manual reconnect")

        self.choose("自動維持連線")
        self.window("已關閉自動連線")
        self.choose("自動維持連線")
        self.window("已開啟自動連線")
        self.wait_healthy("the healthy state after auto-connect is on again")

        on = self.item.item("保持電腦醒著（防止斷線）")["toggle_state"] == 1
        for title in (["已關閉保持喚醒", "已開啟保持喚醒"] if on else
                      ["已開啟保持喚醒", "已關閉保持喚醒"]):
            self.choose("保持電腦醒著")
            self.window(title)
        self.choose("開機自動啟動菜單欄")
        self.window("已開啟開機自動啟動")
        self.choose("開機自動啟動菜單欄")
        self.window("已關閉開機自動啟動")

        self.choose("使用官方 ChatGPT 模式")
        self.window("已切換連接模式")
        self.choose("使用 Lumapad 自托管模式")
        self.window("已切換連接模式")
        self.choose("官方 ChatGPT 連接說明")
        self.window("官方 ChatGPT 連接說明")

        self.choose("打開專案資料夾")
        wait_until(lambda: os.path.exists(self.opened), 60, "the folder handed to xdg-open")
        self.walked.append("打開專案資料夾")

        # The save rewrites the existing .env in place of itself: same mode, same secrets.
        self.save_through_settings("existing .env", with_pairing=True)
        self.assertEqual(stat.S_IMODE(os.stat(self.env_path).st_mode), 0o640)
        with open(self.env_path, encoding="utf-8") as f:
            saved = f.read().splitlines()
        for key, value in self.values.items():
            self.assertIn(f"{key}={value}", saved)
        self.wait_healthy("the healthy state after the save's reconnect")

        # A save without .env creates it (from .env.example) with mode 0600.
        os.remove(self.env_path)
        self.save_through_settings("missing .env", with_pairing=False)
        self.assertEqual(stat.S_IMODE(os.stat(self.env_path).st_mode), 0o600)

        # A network change, for its notification (none comes at start).
        if desktop.can_change_network():
            desktop.plug_in_network()
            self.addCleanup(desktop.plug_in_network, False)
            wait_until(d.notifications, 60, "the network change's notification")
            self.walked.append("網路變更")

        self.note_tray("before quitting")
        self.choose("退出 Lumapad")
        type(self).exit_status = self.program.wait_exit(60)
        self.walked.append("退出 Lumapad")
        self.assertEqual(self.exit_status, 0)
        self.sampler.stop()

    # what was seen

    def test_2_no_secret_on_any_command_line(self):
        self.sampler.stop()
        self.assertGreater(len(self.sampler.command_lines), 20, "the sampler saw the commands")
        self.assertEqual(self.sampler.hits, [])
        sys.stderr.write(f"\ncommand lines: {self.sampler.samples} samples of /proc, every "
                         f"{self.sampler.mean_interval() * 1000:.1f} ms on average (longest gap "
                         f"{self.sampler.longest_gap * 1000:.0f} ms), "
                         f"{len(self.sampler.command_lines)} distinct command lines\n")

    def test_3_no_secret_in_any_window(self):
        for where, tree in self.trees:
            with self.subTest(window=where):
                self.assertEqual(watch.leaks("\n".join(watch.strings_in(tree)), self.values),
                                 [])
        recorded = "".join(self.recorder.lines)
        self.assertIn(SETTINGS_TITLE, recorded)
        self.assertEqual(watch.leaks(recorded, self.values), [])
        for where, texts in self.tray_texts:
            with self.subTest(tray=where):
                self.assertEqual(watch.leaks("\n".join(texts), self.values), [])
        self.assertGreater(len(self.trees), 15, "the walk read the windows")
        sys.stderr.write(f"windows: {len(self.trees)} whole trees, "
                         f"{len(self.recorder.trees())} window events; walked "
                         f"{len(self.walked)} steps: {', '.join(self.walked)}\n")

    def test_4_no_secret_in_any_notification(self):
        mock = self.desktop.bus().get_object("org.freedesktop.Notifications",
                                             "/org/freedesktop/Notifications")
        calls = mock.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
        if not desktop.can_change_network():
            self.skipTest("no network change, so no notification to read")
        self.assertGreater(len(calls), 0, "the network change's notification arrived")
        self.assertEqual(watch.leaks("\n".join(watch.strings_in(list(calls))), self.values), [])

    def test_5_no_secret_in_the_programs_output(self):
        d = self.desktop
        outputs = [os.path.join(d.logs, name) for name in os.listdir(d.logs)
                   if name.startswith("program-")]
        self.assertEqual(len(outputs), 1)
        with open(outputs[0], "rb") as f:
            self.assertEqual(watch.leaks(f.read(), self.values), [])

    def test_6_no_sanitizer_report(self):
        if not SANITIZED:
            self.skipTest("the program is not an AddressSanitizer build")
        d = self.desktop
        logs = [os.path.join(d.logs, name) for name in os.listdir(d.logs)]
        reports = watch.sanitizer_reports(self.sanitizer_folder, logs)
        self.assertEqual(reports, [], "\n".join(text for _, text in reports)[:20000])
        self.assertEqual(self.exit_status, 0)


if __name__ == "__main__":
    desktop.main()
