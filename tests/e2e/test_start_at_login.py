#!/usr/bin/python3
"""Start at login, and the installed program started from its menu entry, against a demo backend
in a folder whose name holds blanks, quotes, `$`, `%`, a backtick, a backslash and CJK letters.
A login session gives the program neither LUMAPAD_REPO_PATH nor a working folder in the
repository: the autostart entry alone must lead it to the backend (its Exec run as the desktop
entry rules read it, without the variable, from the home folder), and so must the folder it
remembered. With no backend anywhere the status line says what to do and where it looked."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (DEMO_MAKER, PYTHON, SOURCE_DIR, DesktopTestCase, main,  # noqa: E402
                     program_path, wait_until)

HEALTHY = "🟢 連線狀態：已連線"
NO_BACKEND = "🟡 連線狀態：找不到後端，請選「選擇後端資料夾…」："
ENTRY = "autostart/com.orbelin.lumapad.menuclient.desktop"
READER = os.path.join(SOURCE_DIR, "tests", "control", "read_desktop_exec.py")


class StartAtLogin(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "login"}

    @classmethod
    def prepare(cls, d):
        d.repo = os.path.join(d.root, "it's \"my\" $HOME `id` 100% %u 後端 back\\slash")
        subprocess.run([DEMO_MAKER, d.repo], env=d.env, check=True, stdout=subprocess.DEVNULL)

    def status_line(self, item):
        return item.layout()[1]["shown"]

    def run_until(self, program, condition, what):
        """Waits until the status line of `program` meets `condition`, then ends it."""
        try:
            item = self.desktop.tray_item_of(program.pid)
            return wait_until(lambda: (lambda line: line if condition(line) else None)(
                self.status_line(item)), 60, what)
        finally:
            program.terminate()
        self.assertEqual(program.popen.returncode, 0)

    def test_1_the_autostart_entry_alone_leads_to_the_backend(self):
        d = self.desktop
        program = d.start_program()
        item = d.tray_item_of(program.pid)
        wait_until(lambda: self.status_line(item) == HEALTHY, 60, "the healthy state")
        item.click(item.item("開機自動啟動菜單欄")["id"])
        d.wait_for_alert(program.pid, "已開啟開機自動啟動")
        d.dismiss_dialog(program.pid)
        item.click(item.item("退出 Lumapad")["id"])
        self.assertEqual(program.wait_exit(60), 0)

        keys = json.loads(subprocess.run([PYTHON, READER, os.path.join(d.config, ENTRY)],
                                         check=True, capture_output=True).stdout)
        self.assertEqual(os.path.realpath(keys["TryExec"]), os.path.realpath(program_path()))
        # Only the entry may lead it there: the folder the run above remembered is forgotten.
        d.store_preferences()
        login = d.start_program(argv=keys["Exec"], repo=False, cwd=d.home)
        self.run_until(login, lambda line: line == HEALTHY, "the healthy state after login")

    def test_2_from_the_menu_entry_it_finds_the_remembered_backend(self):
        d = self.desktop
        d.store_preferences()
        # Once pointed at the backend, as from a terminal: it remembers the folder.
        self.run_until(d.start_program(), lambda line: line == HEALTHY, "the healthy state")
        program = d.start_program(repo=False, cwd=d.home)
        self.run_until(program, lambda line: line == HEALTHY,
                       "the healthy state from the remembered folder")

    def test_3_without_a_backend_the_status_line_says_what_to_do(self):
        d = self.desktop
        d.store_preferences()
        program = d.start_program(repo=False, cwd=d.home)
        line = self.run_until(program, lambda line: line.startswith(NO_BACKEND),
                              "the missing backend in the status line")
        # The folder tried follows (the menu shortens a long line at its end).
        self.assertTrue(line[len(NO_BACKEND):].startswith(d.home[:20]), line)


if __name__ == "__main__":
    main()
