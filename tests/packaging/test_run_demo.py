#!/usr/bin/python3
"""scripts/run-demo.sh up to its build, with apt, dpkg-query and cmake replaced by recorders:
where the icon will show is settled (a session, --virtual, or the question) before anything is
installed or built; it considers only the run command's package sets, the virtual desktop's only
when that is to be used, never the test command's; and the build's progress reaches the user."""
import os
import pty
import re
import select
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("LUMAPAD_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_DEMO = os.path.join(SOURCE_DIR, "scripts", "run-demo.sh")
PROGRESS = "[1/1] Linking CXX executable LumapadMenuClient/LumapadMenuClient"
PROMPT = "[Y/n]"

# Each records its call; dpkg-query reports every package as installed, so nothing is
# installed; cmake's build prints a line of Ninja's progress and fails, ending the script there.
RECORDERS = {
    "dpkg-query": 'for a; do case $a in -*) ;; *) echo "ii $a"; echo "asked $a" >>"$LOG";; esac; done\n',
    "apt-get": 'echo "apt-get $*" >>"$LOG"; exit 1\n',
    "sudo": 'echo "sudo $*" >>"$LOG"; exit 1\n',
    "cmake": 'echo "cmake $*" >>"$LOG"\n'
             f'case " $* " in *" --build "*) echo "{PROGRESS}"; exit 3;; esac\n',
}


def this_release():
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip('"')
    return ""


def package_sets():
    """The names of each set of scripts/debian-packages.txt on this machine's release (a line
    "trixie: name" is only for Debian 13)."""
    sets, current, release = {}, None, this_release()
    with open(os.path.join(SOURCE_DIR, "scripts", "debian-packages.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.fullmatch(r"\[(.+)\]", line)
            if match:
                current = sets.setdefault(match.group(1), set())
                continue
            match = re.match(r"([a-z]+(?:\s+[a-z]+)*):\s", line)
            if match:
                if release not in match.group(1).split():
                    continue
                line = line[match.end():]
            current.update(name.strip() for name in line.split("|"))
    return sets


class RunDemo(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        for name, body in RECORDERS.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.dir.name, "calls.log")
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                        LOG=self.log, HOME=self.dir.name)

    def calls(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def run_demo(self, args, display, answer):
        """Runs the script; `answer` is typed at its question, on a terminal (None: no
        terminal). Returns (exit status, output, the calls made before the question)."""
        env = dict(self.env, **({"DISPLAY": display} if display else {}))
        master, slave = pty.openpty() if answer is not None else (None, subprocess.DEVNULL)
        process = subprocess.Popen([RUN_DEMO, *args], env=env, stdin=slave,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if master is not None:
            os.close(slave)
        output, before_question = b"", None
        deadline = time.monotonic() + 120
        while True:
            ready, _, _ = select.select([process.stdout], [], [], 1)
            if ready:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    break
                output += chunk
                if before_question is None and PROMPT.encode() in output:
                    before_question = self.calls()
                    os.write(master, answer.encode() + b"\n")
            self.assertLess(time.monotonic(), deadline, output.decode(errors="replace"))
        status = process.wait(60)
        if master is not None:
            os.close(master)
        process.stdout.close()
        return status, output.decode(errors="replace"), before_question

    def test_decides_about_the_display_first_and_installs_only_the_run_command_sets(self):
        sets = package_sets()
        test_only = sets["test"] - sets["run"] - sets["virtual"]
        virtual_only = sets["virtual"] - sets["run"]
        cases = [
            # name, arguments, DISPLAY, answer, exit status, sets checked (None: nothing done)
            ("no session and no terminal: refused at once", [], None, None, 1, None),
            ("no session, the question answered no", [], None, "n", 1, None),
            ("no session, the question answered yes", [], None, "y", 3, {"run", "virtual"}),
            ("--virtual, no question", ["--virtual"], None, None, 3, {"run", "virtual"}),
            ("a session: no virtual desktop", [], ":99", None, 3, {"run"}),
        ]
        for name, args, display, answer, status, checked in cases:
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                code, output, before_question = self.run_demo(args, display, answer)
                self.assertEqual(code, status, output)
                self.assertEqual(PROMPT in output, answer is not None, output)
                if answer is not None:
                    self.assertEqual(before_question, [], "nothing done before the question")
                calls = self.calls()
                if checked is None:
                    self.assertEqual(calls, [], output)
                    self.assertIn("--virtual", output)
                    continue
                asked = {c.split()[1] for c in calls if c.startswith("asked ")}
                self.assertTrue(sets["run"] <= asked, sets["run"] - asked)
                self.assertEqual(virtual_only <= asked, "virtual" in checked, asked)
                self.assertFalse(asked & test_only, asked & test_only)
                self.assertFalse([c for c in calls if c.startswith(("apt-get", "sudo"))], calls)
                builds = [c for c in calls if c.startswith("cmake") and "--build" in c]
                self.assertEqual(len(builds), 1, calls)
                self.assertIn("--target LumapadMenuClient", builds[0])
                self.assertIn(PROGRESS, output, "Ninja's progress is shown")


if __name__ == "__main__":
    unittest.main(verbosity=2)
