#!/usr/bin/python3
"""The first minute of an installed program started from its menu entry, with no backend where it
looks (no LUMAPAD_REPO_PATH, the home folder as working folder): the status line says what to
do, the entry 選擇後端資料夾… (in the place of 打開專案資料夾 there, after it once a backend is found) opens the folder chooser,
and a person types the folder into the real dialog. A folder that holds no backend is refused with what is missing; the backend's
folder is used at once (🟢), remembered for the next start, and carried by the start-at-login
entry. Then the Codex App row and 打開 Codex App, which find the application by one rule."""
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, alert_body, main, wait_until  # noqa: E402

HEALTHY = "🟢 連線狀態：已連線"
NO_BACKEND = "🟡 連線狀態：找不到後端，請選「選擇後端資料夾…」："
ENTRY = os.path.join("autostart", "com.orbelin.lumapad.menuclient.desktop")


class ChooseBackend(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "choose"}

    @classmethod
    def prepare(cls, d):
        d.store_preferences()
        cls.program = d.start_program(repo=False, cwd=d.home)
        cls.item = d.tray_item_of(cls.program.pid)

    def shown(self, index):
        return self.item.layout()[index]["shown"]

    def choose_in_dialog(self, folder, screenshot=None):
        """Opens the chooser from its entry and types `folder` into it."""
        d = self.desktop
        self.item.click(self.item.item("選擇後端資料夾…")["id"])
        dialog = wait_until(lambda: next(iter(d.dialogs(self.program.pid)), None), 60,
                            "the folder chooser")
        d.x("xdotool", "windowfocus", "--sync", str(dialog["id"]))
        if screenshot:
            wait_until(lambda: d.screenshot().distinct_colours() > 8, 30, "the dialog drawn")
            # Beside the test's output in the build, to look at.
            d.screenshot().save_png(os.path.join(os.getcwd(), screenshot))
        # Whatever the name field holds goes, then the path as a person types it.
        d.key("ctrl+a")
        d.x("xdotool", "type", "--delay", "20", folder)
        d.key("Return")
        wait_until(lambda: all(w["id"] != dialog["id"] for w in d.visible_windows(self.program.pid)),
                   60, "the folder chooser to close")

    def test_1_without_a_backend_the_way_out_comes_first(self):
        line = wait_until(lambda: (lambda s: s if s.startswith(NO_BACKEND) else None)(
            self.shown(1)), 60, "the missing backend in the status line")
        shown = [entry["shown"] for entry in self.item.layout()]
        self.assertIn("選擇後端資料夾…", shown)
        self.assertNotIn("打開專案資料夾", shown)
        # The way out and the folder it tried within the menu's 80 characters.
        self.assertLessEqual(len(line) - len("🟡 連線狀態："), 80, line)
        self.assertTrue(line.endswith(d_home_suffix(self.desktop.home)), line)

    def test_2_a_folder_without_a_backend_is_refused(self):
        d = self.desktop
        d.a11y_forget()
        self.choose_in_dialog(d.home, screenshot="choose-backend-folder-chooser.png")
        window = d.wait_for_alert(self.program.pid, "這不是後端資料夾")
        self.assertIn(f"{d.home} 裡沒有 .venv/bin/activate", alert_body(window))
        d.dismiss_dialog(self.program.pid)
        self.assertTrue(self.shown(1).startswith(NO_BACKEND))

    def test_3_the_chosen_backend_is_used_remembered_and_carried_at_login(self):
        d = self.desktop
        self.item.click(self.item.item("開機自動啟動菜單欄")["id"])
        d.wait_for_alert(self.program.pid, "已開啟開機自動啟動")
        d.dismiss_dialog(self.program.pid)
        d.a11y_forget()
        self.choose_in_dialog(d.repo)
        window = d.wait_for_alert(self.program.pid, "已選擇後端資料夾")
        self.assertIn("開機自動啟動的項目也已改用這個資料夾。", alert_body(window))
        d.dismiss_dialog(self.program.pid)
        wait_until(lambda: self.shown(1) == HEALTHY, 60, "the healthy state")
        # The folder can be opened again, and another one chosen after it.
        self.assertEqual(self.item.item("打開專案資料夾")["shortcut"], [["Control", "O"]])
        self.assertEqual(self.item.item("選擇後端資料夾…")["shortcut"], [["Control", "B"]])

        with open(os.path.join(d.config, "Lumapad", "LumapadMenuClient.conf"),
                  encoding="utf-8") as prefs:
            self.assertIn(f"rememberedRepoPath={d.repo}\n", prefs.read())
        with open(os.path.join(d.config, ENTRY), encoding="utf-8") as entry:
            self.assertIn(f'Exec=env "LUMAPAD_REPO_PATH={d.repo}" ', entry.read())

    def test_4_the_codex_app_row_and_its_entry_agree(self):
        d = self.desktop
        row = lambda: next(entry["shown"] for entry in self.item.layout()  # noqa: E731
                           if entry["shown"].startswith("Codex App："))
        wait_until(lambda: row() == "Codex App：需檢查 未安裝", 60, "the Codex App row")
        self.item.click(self.item.item("打開 Codex App")["id"])
        d.wait_for_alert(self.program.pid, "未找到 Codex App")
        d.dismiss_dialog(self.program.pid)

        # Installed as a desktop entry (its program notes that it ran): the next status check
        # finds it, and the entry starts it.
        ran = os.path.join(d.home, "codex-ran")
        program = os.path.join(d.home, "codex app", "Codex")
        os.makedirs(os.path.dirname(program))
        with open(program, "w") as script:
            script.write(f"#!/bin/sh\necho \"$@\" > '{ran}'\n")
        os.chmod(program, stat.S_IRWXU)
        applications = os.path.join(d.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "com.openai.codex.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Codex\n"
                        f"Exec=\"{program}\" --from-menu %U\n")
        self.item.click(self.item.item("檢查 Codex 版本與 Remote Control")["id"])
        d.wait_for_alert(self.program.pid, "Codex 版本與 Remote Control")
        d.dismiss_dialog(self.program.pid)
        wait_until(lambda: row() == "Codex App：OK 已安裝：com.openai.codex.desktop", 60,
                   "the Codex App found")
        self.item.click(self.item.item("打開 Codex App")["id"])
        wait_until(lambda: os.path.exists(ran), 60, "the Codex App started")
        with open(ran) as noted:
            self.assertEqual(noted.read(), "--from-menu\n")


def d_home_suffix(home):
    """The end of the no-backend line for `home`: the folder and what it lacks."""
    return f"{home} 沒有 .venv/bin/activate"


if __name__ == "__main__":
    main()
