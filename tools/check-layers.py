#!/usr/bin/env python3
"""Keeps the program's layers in order and the core free of Linux-only code.

Layers, from the ground up (LumapadMenuClient/):

  ports/             the port interfaces and the values they carry: include nothing of ours
  base/              small shared helpers: include nothing of ours
  process/           the shell runner and the serial queue: ports only
  the core, every behaviour, in its own order from the ground up; each folder includes ports,
  base and the core folders below it, never one above it, process/ (commands go through a
  port) or platform/:
    config/          the user's settings, the backend's folder, .env and command lines, and the
                     worker queue its commands run on
    feedback/        what the user is told: the lamp's texts, result windows, notifications
    monitor/         the status check, the runtime rows, the live session
    control/         reconnect, stop, automatic connection, the network, keep-awake, login entry
    pairing/         the pairing link and its QR code
    app/             the delegate that owns and wires the parts, the menu, the button
  platform/qt/       Qt Widgets implementations: ports and base
  platform/linux/    the Linux desktop, its services and the composition root: ports, base,
                     process, platform/qt; its folders (dbus/, tray/, desktop/, network/,
                     session/) are one layer with it
  main.cpp           the program entry: anything

Everything but process/ and platform/ must also build on a second desktop (macOS has POSIX, not
Linux): no <linux/...> headers, pidfds, netlink, /proc, epoll, eventfd, signalfd, inotify, prctl,
pipe2, accept4 or memfd there.

Prints each breach and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "LumapadMenuClient")
# The core's folders from the ground up: each may include the ones before it and itself.
CORE_ORDER = ["config", "feedback", "monitor", "control", "pairing", "app"]
CORE = set(CORE_ORDER)
ALLOWED = {
    "ports": {"ports"},
    "base": {"base"},
    "process": {"process", "ports"},
    **{folder: set(CORE_ORDER[:i + 1]) | {"ports", "base"} for i, folder in enumerate(CORE_ORDER)},
    "platform/qt": {"platform/qt", "ports", "base"},
    "platform/linux": {"platform/linux", "platform/qt", "ports", "base", "process"},
}
PORTABLE = {"ports", "base"} | CORE
LINUX_ONLY = [
    (re.compile(r'#\s*include\s*<(linux/|sys/(pidfd|eventfd|epoll|signalfd|inotify|prctl)\.h|'
                r'mntent\.h)'), "a Linux-only header"),
    (re.compile(r'\b(pidfd_\w+|NETLINK_\w+|epoll_\w+|eventfd|signalfd|inotify_\w+|prctl|pipe2|'
                r'accept4|memfd_create)\s*\('), "a Linux-only call"),
    (re.compile(r'"/proc/'), "the /proc file system"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(relative):
    parts = relative.split("/")
    if parts[0] == "platform":
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else None  # None: main.cpp


def folder_of(include):
    parts = include.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def main():
    breaches = []
    for folder, _, files in os.walk(ROOT):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, ROOT)
            layer = layer_of(relative)
            if layer is None:
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            allowed = ALLOWED[layer]
            for include in INCLUDE.findall(text):
                target = folder_of(include)
                if not os.path.exists(os.path.join(ROOT, include)):
                    continue  # a header of a library, found through its own include path
                if target not in allowed:
                    breaches.append(f"{relative}: includes {include} ({layer} may use "
                                    f"{', '.join(sorted(allowed))})")
            if layer in PORTABLE:
                for line_number, line in enumerate(text.splitlines(), 1):
                    if line.lstrip().startswith("//"):
                        continue
                    for pattern, what in LINUX_ONLY:
                        if pattern.search(line):
                            breaches.append(f"{relative}:{line_number}: {what} in portable code: "
                                            f"{line.strip()}")
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"{len(breaches)} breach(es) of the layers; see {os.path.relpath(__file__)}")
        return 1
    print("layers in order; the core uses no Linux-only interface")
    return 0


if __name__ == "__main__":
    sys.exit(main())
