#!/usr/bin/python3
"""The demo's virtual desktop (`desktop.py --serve`, what `scripts/run-demo.sh --virtual` runs),
used as a person does: it announces the icon in the tray, keeps its display and tray across
"重新啟動菜單欄" (the old instance quits, the new one is no child of the demo), and closes once the
last instance has ended."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (DEMO_MAKER, HERE, PYTHON, main, parent_pid, process_gone,  # noqa: E402
                     program_path, read_line, wait_until)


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


class DemoDesktop(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lumapad-demo-test-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.exe = os.path.realpath(program_path())
        repo = os.path.join(self.root, "demo")
        subprocess.run([DEMO_MAKER, repo], check=True, stdout=subprocess.DEVNULL)
        # serve() keeps the person's own home; here it is a temporary one.
        home = os.path.join(self.root, "home")
        os.mkdir(home)  # a login's home exists; the program keeps its lock there
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   PYTHONUNBUFFERED="1")
        self.serve = subprocess.Popen([PYTHON, os.path.join(HERE, "desktop.py"), "--serve", repo],
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      bufsize=0)  # unbuffered: select() sees every line
        self.addCleanup(self.end_serve)
        self.printed = []

    def end_serve(self):
        if self.serve.poll() is None:
            self.serve.send_signal(signal.SIGTERM)
            self.serve.wait(60)
        self.serve.stdout.close()

    def line_matching(self, pattern, what):
        """Reads what the demo prints up to the first line matching `pattern`."""
        while True:
            line = read_line(self.serve.stdout, 60, what)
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
            if entry.isdigit() and parent_pid(int(entry)) == self.serve.pid:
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

    def test_restart_keeps_the_desktop_until_the_last_instance_ends(self):
        self.display = self.line_matching(r"Virtual display (:\d+)", "the display").group(1)
        click = self.line_matching(r"xdotool mousemove (\d+) (\d+) click 1", "the click hint")
        self.line_matching(r"^The icon is in the tray\.", "the icon in the tray")
        first = wait_until(lambda: instances(self.exe), 60, "the first instance")
        self.assertEqual(len(first), 1, first)
        desktop = self.display_and_tray()
        self.assertEqual(sorted(desktop), ["Xvfb", "trayer"])

        # The hint's click opens the menu; the last item but one (above the separator and
        # "退出 Lumapad") restarts.
        before = self.visible_windows(first[0])
        self.x("xdotool", "mousemove", "--sync", click.group(1), click.group(2), "click", "1")
        wait_until(lambda: self.visible_windows(first[0]) - before, 60, "the menu to open")
        self.x("xdotool", "key", "Up", "Up", "Return")

        self.line_matching(r"^Restarted: the new instance's icon is in the tray\.",
                           "the new instance's icon")
        self.assertTrue(process_gone(first[0]), "the old instance quit")
        successor = instances(self.exe)
        self.assertEqual(len(successor), 1, successor)
        self.assertNotEqual(successor, first)
        self.assertIsNone(self.serve.poll(), "the demo still runs for the new instance")
        self.assertEqual(self.display_and_tray(), desktop, "the same display and tray")

        # The new instance's end (here a logout's SIGTERM) is the end of the demo.
        os.kill(successor[0], signal.SIGTERM)
        self.assertEqual(self.serve.wait(60), 0, "".join(self.printed))
        self.assertIn("The program has quit", self.serve.stdout.read().decode())
        self.assertTrue(all(process_gone(pid) for pid in desktop.values()), desktop)
        self.assertEqual(instances(self.exe), [])


if __name__ == "__main__":
    main()
