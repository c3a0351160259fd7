#!/usr/bin/python3
"""scripts/start-from-entry.py <desktop entry> [--screenshot <png>]: starts an installed program as a menu starts it
from its desktop entry, on a virtual desktop with a tray (the demo's: Xvfb, trayer, a session bus
with a notification server), and waits for its icon in the tray.

As a launcher does: the entry must be an application whose TryExec names a program on PATH (or
menus leave it out); its Exec is read by the Desktop Entry rules (tests/control/
read_desktop_exec.py) and run with the session's environment from the home folder, without
LUMAPAD_REPO_PATH. Prints "The icon is in the tray." (and with --screenshot saves the screen then,
with ImageMagick's import) and quits the program; exits 1, with the desktop's logs, when no icon
docks within the bound."""
import json
import os
import shutil
import subprocess
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from desktop import PYTHON, Desktop, Timeout, wait_until  # noqa: E402

READER = os.path.join(SOURCE_DIR, "tests", "control", "read_desktop_exec.py")


def entry_keys(path):
    keys = {}
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            key, _, value = line.rstrip("\n").partition("=")
            keys.setdefault(key, value)
    return keys


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--screenshot"):
        sys.exit("usage: start-from-entry.py <desktop entry> [--screenshot <png>]")
    path = sys.argv[1]
    screenshot = sys.argv[3] if len(sys.argv) == 4 else None
    keys = entry_keys(path)
    if keys.get("Type") != "Application":
        sys.exit(f"{path}: Type is {keys.get('Type')!r}, not Application")
    parsed = json.loads(subprocess.run([PYTHON, READER, path], check=True,
                                       capture_output=True).stdout)
    if "TryExec" in parsed and not shutil.which(parsed["TryExec"]):
        sys.exit(f"{path}: TryExec {parsed['TryExec']} is not on PATH; menus leave it out")
    argv = parsed.get("Exec")
    program = argv and shutil.which(argv[0])
    if not program:
        sys.exit(f"{path}: Exec {argv!r} names no program on PATH")
    os.environ["LUMAPAD_PROGRAM"] = program
    with Desktop(accessibility=False, name="entry") as d:
        started = d.start_program(argv=argv, repo=False, cwd=d.home)
        try:
            wait_until(lambda: any(w["embedded"] for w in d.visible_windows(started.pid)), 300,
                       "the icon in the tray", interval=0.1)
        except Timeout:
            d.dump_logs()
            print(f"{' '.join(argv)} (from {path}) showed no icon in the tray", file=sys.stderr)
            return 1
        print("The icon is in the tray.", flush=True)
        if screenshot:
            d.screenshot().save_png(screenshot)
        started.terminate(60)
    return 0


if __name__ == "__main__":
    sys.exit(main())
