#!/usr/bin/python3
"""A start the one-instance lock refuses is told where the user looks, with the reason and what
to do: a notification, or a window where no notification server answers (a start from the menu
or at login has no terminal for stderr). One start for each refusal: another user's ~/.local, a
link on the way, a read-only home, HOME=/ (a folder the user cannot write); the program leaves
with status 1 each time and runs nothing.

The read-only cases mount in a mount namespace of the program's own (unshare --mount), so they
need root, as these tests have in their private namespaces; elsewhere they are skipped."""
import os
import shutil
import socket
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (DesktopTestCase, alert_body, main, program_path, texts_of,  # noqa: E402
                     wait_until)
from watch import accessible_tree  # noqa: E402

TITLE = "Lumapad 無法啟動"
NOBODY = 65534
SCREENSHOTS = os.environ.get("LUMAPAD_E2E_SCREENSHOTS")


def own_namespace(script, *args):
    """argv that runs `script` (sh, with the program as $0 and `args` as $1...) in a mount
    namespace of its own, then the program."""
    return ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
            program_path(), *args]


class Refusals:
    """The cases; `told(desktop, program)` reads what the user was shown."""

    def lock_folder(self):
        return os.path.join(self.desktop.home, ".local", "state", "lumapad-menu-client",
                            socket.gethostname())

    def tearDown(self):
        local = os.path.join(self.desktop.home, ".local")
        if os.path.lexists(local):
            shutil.rmtree(local) if not os.path.islink(local) else os.unlink(local)

    def refused(self, argv=None, reason=None, advice=None):
        d = self.desktop
        program = d.start_program(argv=argv)
        shown = self.told(d, program)
        self.assertEqual(program.wait_exit(60), 1)
        for text in (reason, advice):
            self.assertIn(text, shown)
        self.assertEqual(d.commands(), [], "a refused start runs no backend command")
        return shown

    def test_another_users_local_folder(self):
        local = os.path.join(self.desktop.home, ".local")
        os.mkdir(local, 0o755)
        os.chown(local, NOBODY, NOBODY)
        self.refused(reason=f"{local}：資料夾屬於另一個使用者",
                     advice=f"請讓 {local} 屬於你，並取消其他使用者的寫入權限")

    def test_a_link_on_the_way(self):
        ours = os.path.dirname(self.lock_folder())
        os.makedirs(os.path.dirname(ours))
        elsewhere = tempfile.mkdtemp(prefix="lumapad-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere)
        os.symlink(elsewhere, ours)
        self.refused(reason=f"{ours}：這不是資料夾（可能是連結）",
                     advice=f"請刪除 {ours}")
        self.assertEqual(os.listdir(elsewhere), [])

    def test_a_read_only_home(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount the home folder read-only")
        home = self.desktop.home
        self.refused(argv=own_namespace('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" '
                                        '&& exec "$0"', home),
                     reason=f"{home}/.local：", advice=f"請確認你的家目錄 {home} 可以寫入")

    def test_home_is_the_root_folder(self):
        # A user's HOME=/ meets a folder they may not write; the program's own namespace makes
        # / so for it (it runs as root here).
        if os.geteuid() != 0:
            self.skipTest("needs root to make / read-only in a namespace of the program's own")
        self.refused(argv=own_namespace('mount -o remount,bind,ro / && HOME=/ exec "$0"'),
                     reason="/.local", advice="請確認你的家目錄 / 可以寫入")


class RefusedWithANotification(Refusals, DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "refused"}

    def told(self, d, program):
        def notice():
            return next((body for title, body in d.notifications() if title == TITLE), None)
        shown = wait_until(notice, 60, "the refusal's notification")
        d.clear_notifications()
        return shown


class RefusedWithoutANotificationServer(Refusals, DesktopTestCase):
    """No notification server: a window says it, which the user closes."""

    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "notifications": False, "activatable": False,
                "name": "refused-window"}

    def told(self, d, program):
        pid = program.popen.pid
        # The window comes so early in the program's life that the accessibility bus may miss
        # its showing; it is activated all the same, and its tree is read then.
        d.a11y_wait(lambda r: r.get("pid") == pid and r.get("event") == "window:activate" and
                    r.get("role") == "alert" and r.get("name") == TITLE, 60,
                    "the refusal's window to be activated")
        tree = next(child for child in accessible_tree(d, pid)["children"]
                    if child["role"] == "alert" and child["name"] == TITLE)
        window = wait_until(lambda: d.dialogs(pid), 60, "the refusal's window")[-1]
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            d.screenshot().crop(window["x"], window["y"], window["width"],
                                window["height"]).save_png(
                os.path.join(SCREENSHOTS, f"refused-{self._testMethodName}.png"))
        self.assertIn(TITLE, texts_of(tree))
        shown = alert_body(tree)
        d.dismiss_dialog(pid, window)
        return shown


if __name__ == "__main__":
    main()
