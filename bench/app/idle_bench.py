#!/usr/bin/python3
"""Idle figures of the tray program against a minimal Qt tray program, measured in one run on
a virtual display with a real tray (Xvfb + trayer) and a private session bus.

For each program: start-up to the first tray window, resident memory after start and after the
idle period, the threads a few seconds after start and after the idle period (how many, and
their names), wake-ups (context switches of all its threads) per minute, and CPU time per hour of
idling. The tray program runs with auto-connect off (no backend commands) and, with --with-on,
also with auto-connect on against a fresh demo backend.

    bench/app/idle_bench.py --build build [--idle-minutes 10] [--with-on] [--json out.json]
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import desktop  # noqa: E402  the one virtual desktop of the tests, the demo and the benchmarks


def wait_for(predicate, timeout, interval=0.002):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None


class WindowPids:
    """The _NET_WM_PID of every window on a display, read through libX11 in this process: a scan
    takes about a millisecond, where starting xdotool for each look would take several and add
    its own load to what is measured."""

    def __init__(self, display):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.display)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def has(self, pid):
        x, stack = self.x, [self.root]
        while stack:
            window = stack.pop()
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
                stack.extend(children[i] for i in range(count.value))
                if children:
                    x.XFree(children)
            kind, fmt, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.POINTER(ctypes.c_ubyte)()
            if x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 0, ctypes.byref(kind),
                                    ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(after),
                                    ctypes.byref(data)) == 0 and data:
                found = items.value and ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == pid
                x.XFree(data)
                if found:
                    return True
        return False


class Desktop(desktop.Desktop):
    """The end-to-end tests' desktop (Xvfb, trayer, a private session bus with a notification
    server), with a fast look for a program's windows. A desktop has a notification server;
    without one the program would fall back to the tray's balloon, whose text layout alone loads
    several megabytes of CJK fonts."""

    def __init__(self, inhibitor=False, tray="xembed"):
        super().__init__(tray=tray, accessibility=False, name="bench", inhibitor=inhibitor)

    def __enter__(self):
        super().__enter__()
        self.windows = WindowPids(self.display)
        return self

    def has_window(self, pid):
        """The program is up: its icon's window on the XEmbed tray, or its item in the
        StatusNotifierWatcher's list on the D-Bus tray (where it has no window)."""
        if self.tray != "dbus":
            return self.windows.has(pid)
        for name, _ in self.tray_items():
            try:
                if self.bus_pid(name) == pid:
                    return True
            except Exception:  # noqa: BLE001 - the owner went away meanwhile
                continue
        return False


def tasks_switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def thread_names(pid):
    """The names of the process's threads (their comm), sorted: what the idle program keeps."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except FileNotFoundError:
            pass
    return sorted(names)


def cpu_seconds(pid):
    """Time on a CPU of all the process's threads, in nanoseconds resolution (schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def measure(desktop, command, env, idle_seconds, wake_window, settle=40, probe=None):
    home = tempfile.mkdtemp(prefix="lumapad-bench-home-")
    env = dict(desktop.env, **env, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    prefs = env.pop("LUMAPAD_BENCH_PREFS", None)
    if prefs:
        path = os.path.join(home, ".config", "Lumapad")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "LumapadMenuClient.conf"), "w") as conf:
            conf.write(prefs)
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: desktop.has_window(process.pid), 30,
                    interval=0.02 if desktop.tray == "dbus" else 0.002):
            raise SystemExit(f"{command[0]} showed no window")
        startup = time.monotonic() - started
        if idle_seconds <= 0:
            return {"startup_ms": startup * 1000}
        # The threads a few seconds in: Qt's pooled threads, where start-up used them, would still
        # idle here (for 30 s unless the program lets them end).
        time.sleep(3)
        threads_after_start = thread_names(process.pid)
        # Let start-up work settle.
        time.sleep(max(0, settle - 3))
        rss_start = rss_kib(process.pid)
        cpu_start = cpu_seconds(process.pid)
        switches_start = tasks_switches(process.pid)
        time.sleep(wake_window)
        wakeups = (tasks_switches(process.pid) - switches_start) * 60.0 / wake_window
        time.sleep(max(0.0, idle_seconds - wake_window))
        cpu_per_hour = (cpu_seconds(process.pid) - cpu_start) * 3600.0 / max(idle_seconds, 1)
        rss_end = rss_kib(process.pid)
        threads = thread_names(process.pid)
        figures = {"startup_ms": startup * 1000, "rss_start_kib": rss_start, "rss_end_kib": rss_end,
                   "wakeups_per_minute": wakeups, "cpu_seconds_per_hour": cpu_per_hour,
                   "threads_after_start": len(threads_after_start),
                   "thread_names_after_start": threads_after_start,
                   "threads": len(threads), "thread_names": threads}
        if probe:
            figures.update(probe(desktop))
        return figures
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--idle-minutes", type=float, default=10)
    parser.add_argument("--wake-window", type=float, default=60)
    parser.add_argument("--startup-runs", type=int, default=5)
    parser.add_argument("--with-on", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("--tray", choices=["xembed", "dbus"], default="xembed",
                        help="the tray host: trayer (XEmbed) or a StatusNotifierWatcher (D-Bus)")
    args = parser.parse_args()
    program = os.path.join(args.build, "LumapadMenuClient", "LumapadMenuClient")
    baseline = [os.path.join(args.build, "bench", "app", "minimal_tray"),
                os.path.join(ROOT, "LumapadMenuClient", "resources", "codex-menubar.png")]
    idle = args.idle_minutes * 60
    off = "[General]\nautoConnectEnabled=false\n"
    results = {}
    with Desktop(tray=args.tray) as desktop:
        demo = tempfile.mkdtemp(prefix="lumapad-bench-demo-")
        os.rmdir(demo)
        subprocess.run([os.path.join(ROOT, "tests/fixtures/demo-backend/make-demo-backend.sh"), demo],
                       check=True, stdout=subprocess.DEVNULL)
        env_off = {"LUMAPAD_REPO_PATH": demo, "LUMAPAD_BENCH_PREFS": off}
        # Start-up: the median of several launches each, alternating.
        startups = {"baseline": [], "program": []}
        for _ in range(args.startup_runs):
            startups["baseline"].append(measure(desktop, baseline, {}, 0, 0)["startup_ms"])
            startups["program"].append(measure(desktop, [program], dict(env_off), 0, 0)["startup_ms"])
        results["baseline"] = measure(desktop, baseline, {}, idle, args.wake_window)
        results["program_auto_connect_off"] = measure(desktop, [program], dict(env_off), idle, args.wake_window)
        if args.with_on:
            results["program_auto_connect_on"] = measure(desktop, [program], {"LUMAPAD_REPO_PATH": demo},
                                                         idle, args.wake_window)
        results["startup_median_ms"] = {k: statistics.median(v) for k, v in startups.items()}
    if args.with_on:
        # The same with both keep-awake holds taken: holding must add no polling.
        def holds_taken(desktop):
            reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.gnome.SessionManager",
                                    "/org/gnome/SessionManager", "org.freedesktop.DBus.Mock.Holds"],
                                   env=desktop.env, capture_output=True, text=True).stdout
            return {"holds_taken": reply.count("struct {")}
        with Desktop(inhibitor=True, tray=args.tray) as held:
            results["program_auto_connect_on_holding"] = measure(held, [program], {"LUMAPAD_REPO_PATH": demo},
                                                                 idle, args.wake_window, probe=holds_taken)
    subprocess.run(["pkill", "-f", demo + "/.venv/bin/lumapad-mac-service"], check=False)
    shutil.rmtree(demo, ignore_errors=True)
    base = results["baseline"]
    ours = results["program_auto_connect_off"]
    results["ratios"] = {
        "rss_after_start": ours["rss_start_kib"] / base["rss_start_kib"],
        "rss_after_idle": ours["rss_end_kib"] / base["rss_end_kib"],
        "startup": results["startup_median_ms"]["program"] / results["startup_median_ms"]["baseline"],
        "extra_wakeups_per_minute": ours["wakeups_per_minute"] - base["wakeups_per_minute"],
        "threads_after_start": ours["threads_after_start"] / base["threads_after_start"],
        "threads_after_idle": ours["threads"] / base["threads"],
    }
    text = json.dumps(results, indent=2)
    print(text)
    if args.json:
        with open(args.json, "w") as out:
            out.write(text)


if __name__ == "__main__":
    sys.exit(main())
