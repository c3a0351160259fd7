#!/usr/bin/python3
"""scripts/run-demo.sh as a person runs it, up to the program (installing and building are
replaced: dpkg-query says everything is installed, cmake builds nothing, and build-demo/ holds the
program under test). With --virtual, its virtual desktop (`desktop.py --serve`) announces the
icon in the tray, keeps its display and tray across "重新啟動菜單欄" (the old instance quits, the
new one is no child of the demo), and closes once the last instance has ended. In both modes the
demo keeps to a home of its own: the caller's home folder is left exactly as it was (no
preferences, no start-at-login entry), and the program speaks the caller's language."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (RUN_TAG, SOURCE_DIR, Desktop, main, parent_pid,  # noqa: E402
                     Timeout, process_gone, program_path, read_line, wait_until)

ENTRY = "com.orbelin.lumapad.menuclient.desktop"
# Recorders of the installation and the build, which the test's machine has done already.
FAKES = {
    "dpkg-query": 'for a; do case $a in -*) ;; *) echo "ii $a";; esac; done\n',
    "cmake": "exit 0\n",
}


def instances(exe):
    """The running instances of the program: its processes less those whose parent is one of
    them (a restart's forks before they exec). The test runs in a PID namespace of its own."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == exe and not process_gone(int(entry)):
                    pids.append(int(entry))
            except OSError:
                continue
    return sorted(pid for pid in pids if parent_pid(pid) not in pids)


def tree(root):
    """Every folder and file under `root`, as relative paths."""
    found = set()
    for folder, folders, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in folders + files)
    return found


class DemoDesktop(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lumapad-demo-test-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.exe = os.path.realpath(program_path())
        # The repository as run-demo.sh sees it: the source's scripts and tests, and the
        # program under test where its build would be.
        self.repo = os.path.join(self.root, "lumapad")
        build = os.path.join(self.repo, "build-demo", "LumapadMenuClient")
        os.makedirs(build)
        os.symlink(self.exe, os.path.join(build, "LumapadMenuClient"))
        for folder in ("scripts", "tests"):
            os.symlink(os.path.join(SOURCE_DIR, folder), os.path.join(self.repo, folder))
        fakes = os.path.join(self.root, "fakes")
        os.mkdir(fakes)
        for name, body in FAKES.items():
            with open(os.path.join(fakes, name), "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(os.path.join(fakes, name), 0o755)
        # The caller: a login's home with a configuration folder, and nothing of the program.
        self.home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(self.home, ".config"))
        self.demo_home = os.path.join(self.repo, ".demo", "home")
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                   "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                   "XDG_CACHE_HOME", "LUMAPAD_PROGRAM")}
        self.env.update(HOME=self.home, PYTHONUNBUFFERED="1",
                        PATH=fakes + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        self.printed = []

    def start_demo(self, args, **env):
        self.demo = subprocess.Popen([os.path.join(self.repo, "scripts", "run-demo.sh"), *args],
                                     env=dict(self.env, **env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     bufsize=0)  # unbuffered: select() sees every line
        self.addCleanup(self.end_demo, self.demo)

    def end_demo(self, demo):
        if demo.poll() is None:
            demo.send_signal(signal.SIGTERM)
            demo.wait(60)
        demo.stdout.close()

    def line_matching(self, pattern, what):
        """Reads what the demo prints up to the first line matching `pattern`."""
        while True:
            line = read_line(self.demo.stdout, 60, what)
            self.printed.append(line)
            match = re.search(pattern, line)
            if match:
                return match

    def x(self, *argv, check=True):
        return subprocess.run(argv, env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, check=check)

    def display_and_tray(self):
        """The demo's own Xvfb and trayer, by name and pid. (Whether the display number answers
        says nothing: another desktop may take the number as soon as it is free.)"""
        found = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit() and parent_pid(int(entry)) == self.demo.pid:
                try:
                    with open(f"/proc/{entry}/comm") as f:
                        name = f.read().strip()
                except OSError:
                    continue
                if name in ("Xvfb", "trayer") and not process_gone(int(entry)):
                    found[name] = int(entry)
        return found

    def visible_windows(self, pid):
        return set(self.x("xdotool", "search", "--onlyvisible", "--pid", str(pid),
                          check=False).stdout.split())

    def open_menu_entry(self, click, pid, ups):
        """Opens the menu with the demo's click hint and takes the entry `ups` above the end
        (1: 退出 Lumapad, 2: 重新啟動菜單欄, 3: the settings dialog)."""
        before = self.visible_windows(pid)
        # trayer may still be laying the new icon out when it is reported docked (seen on a
        # loaded machine under the sanitizers): a click that met no icon is given again.
        def opened():
            self.x("xdotool", "mousemove", "--sync", click.group(1), click.group(2), "click", "1")
            try:
                return wait_until(lambda: self.visible_windows(pid) - before, 10, "the menu")
            except Timeout:
                return None
        wait_until(opened, 60, "the menu to open")
        self.x("xdotool", "key", *["Up"] * ups, "Return")

    def window_named(self, pid, name):
        def find():
            return any(name in self.x("xdotool", "getwindowname", w, check=False).stdout
                       for w in self.visible_windows(pid))
        return wait_until(find, 60, f"the window 「{name}」")

    def test_restart_keeps_the_desktop_until_the_last_instance_ends(self):
        self.start_demo(["--virtual"])
        self.display = self.line_matching(r"Virtual display (:\d+)", "the display").group(1)
        click = self.line_matching(r"xdotool mousemove (\d+) (\d+) click 1", "the click hint")
        self.line_matching(r"^The icon is in the tray\.", "the icon in the tray")
        first = wait_until(lambda: instances(self.exe), 60, "the first instance")
        self.assertEqual(len(first), 1, first)
        desktop = self.display_and_tray()
        self.assertEqual(sorted(desktop), ["Xvfb", "trayer"])

        self.open_menu_entry(click, first[0], 2)
        self.line_matching(r"^Restarted: the new instance's icon is in the tray\.",
                           "the new instance's icon")
        self.assertTrue(process_gone(first[0]), "the old instance quit")
        successor = instances(self.exe)
        self.assertEqual(len(successor), 1, successor)
        self.assertNotEqual(successor, first)
        self.assertIsNone(self.demo.poll(), "the demo still runs for the new instance")
        self.assertEqual(self.display_and_tray(), desktop, "the same display and tray")

        # The new instance's end (here a logout's SIGTERM) is the end of the demo.
        os.kill(successor[0], signal.SIGTERM)
        self.assertEqual(self.demo.wait(60), 0, "".join(self.printed))
        self.assertIn("The program has quit", self.demo.stdout.read().decode())
        self.assertTrue(all(process_gone(pid) for pid in desktop.values()), desktop)
        self.assertEqual(instances(self.exe), [])

    def keeps_to_a_home_of_its_own(self, open_settings, window):
        """Runs the demo through `open_settings` (which starts it and opens the settings dialog,
        returning the instance), checks the dialog's title (the language), ends the demo, and
        checks that the demo's preferences and lock are in its own home, none in the caller's."""
        before = tree(self.home)
        pid = open_settings()
        self.window_named(pid, window)
        self.end_demo(self.demo)
        self.assertEqual(self.demo.returncode, 0, "".join(self.printed))
        self.assertEqual(tree(self.home), before, "the caller's home as it was")
        for path in (os.path.join(".config", "Lumapad", "LumapadMenuClient.conf"),
                     os.path.join(".local", "state", "lumapad-menu-client",
                                  socket.gethostname(), "lumapad-menu-client.lock")):
            self.assertTrue(os.path.isfile(os.path.join(self.demo_home, path)), path)

    def test_on_its_virtual_display_in_the_callers_english(self):
        def open_settings():
            self.start_demo(["--virtual"], LANGUAGE="en")
            self.display = self.line_matching(r"Virtual display (:\d+)", "the display").group(1)
            click = self.line_matching(r"xdotool mousemove (\d+) (\d+) click 1",
                                       "the click hint")
            self.line_matching(r"^The icon is in the tray\.", "the icon in the tray")
            pid = wait_until(lambda: instances(self.exe), 60, "the instance")[0]
            self.open_menu_entry(click, pid, 3)
            return pid
        self.keeps_to_a_home_of_its_own(open_settings, "Lumapad connection and desktop settings")

    def test_in_the_session_with_start_at_login_switched_on(self):
        session = Desktop(tray="dbus", accessibility=False, name="demo-session")
        session.open()
        self.addCleanup(session.close)

        def open_settings():
            self.display = session.display
            self.start_demo([], DISPLAY=session.display,
                            DBUS_SESSION_BUS_ADDRESS=session.bus_address,
                            XDG_RUNTIME_DIR=session.runtime, **{RUN_TAG: session.root})
            pid = wait_until(lambda: instances(self.exe), 60, "the instance")[0]
            item = session.tray_item_of(pid)
            item.click(item.item("開機自動啟動菜單欄")["id"])
            wait_until(lambda: os.path.exists(os.path.join(
                self.demo_home, ".config", "autostart", ENTRY)), 60,
                "the start-at-login entry in the demo's home")
            session.dismiss_dialog(pid)
            item.click(item.item("連線與 Token 設定…")["id"])
            return pid
        self.keeps_to_a_home_of_its_own(open_settings, "Lumapad 連線與桌面設定")

if __name__ == "__main__":
    main()
