"""Real desktop shells for the tray, each started headless by the test itself.

A ShellSession is one desktop session of an unprivileged user (sway refuses root, and the
shells behave as they do at a login only in a user's own session): a temporary folder that the
user owns with HOME, the XDG folders and a private XDG_RUNTIME_DIR, a session bus of its own
(and a system bus where a shell wants one), a copy of the program (the checkout may be closed
to other users), a fresh demo backend, and the shell's processes. A test module subclasses it
for one shell: how the shell starts, where its panel is, how a click reaches it.

Seeing is by screenshot: the tray icon is found as the clearly coloured pixels that appeared
in the panel strip once the program runs (no shell tells where it drew an icon), a menu as the
large area that changed after a click, its rows as bands of ink on its background. Every wait
polls for the event with a generous bound.
"""
import ast
import fcntl
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import desktop as base  # noqa: E402
from desktop import Image, Timeout, process_gone, read_line, wait_until  # noqa: E402,F401
import menu_mirror  # noqa: E402

GUARD = 60  # seconds: the outer bound of every wait on a shell
# A whole shell's first picture: on a 2-CPU machine beside the sanitizer builds, GNOME 48 on
# Wayland has taken more than a minute to draw its panel. Only an outer bound.
START_GUARD = 180
NEXT_REFRESH = 60  # the status refresh runs every 20 s; three intervals
BUTTON_KINDS = {1: "left-click", 3: "right-click"}  # the checks' names for each button
# The status menu's entries (app/StatusMenu.cpp), drawn flat: what our own Qt menu shows where
# there is no D-Bus item to read the layout of, and what it shows wherever it fits the screen.
FLAT_MENU_ROWS = 28
SETTINGS_ENTRY = "連線與 Token 設定…"
COLOUR_SHARE = 0.10
GREY_SHARE = 0.005
TEST_USER = "lumapad-e2e"
SKIPPED = base.SKIPPED
OUTPUT = os.environ.get("LUMAPAD_SHELL_OUTPUT") or os.path.join(
    os.environ.get("LUMAPAD_BINARY_DIR", tempfile.gettempdir()), "shell-screenshots")

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATION_TITLE = "Lumapad 網路已變更"


# --- the Debian release ---------------------------------------------------------------------

# The releases whose shells the modules know, oldest first: Debian 12 and 13.
RELEASES = ("bookworm", "trixie")


def release():
    """The code name of the Debian release the shells come from (/etc/os-release)."""
    for path in ("/etc/os-release", "/usr/lib/os-release"):
        try:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    if key == "VERSION_CODENAME":
                        return value.strip("\"'")
        except OSError:
            continue
    return ""


def for_release(table):
    """This release's entry of a module's `{code name: value}` table: what its shell is
    called, where its helpers are and how it starts there. A release the table does not
    name gets the newest one's (a later Debian most likely keeps what the last one had)."""
    known = [name for name in RELEASES if name in table]
    return table.get(release(), table[known[-1]])


def test_user():
    """(uid, gid) to run the session as: the caller itself unless it is root; as root a
    dedicated system user, created once (under a lock, since the shells' tests start in
    parallel and useradd refuses a locked /etc/passwd)."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    with open("/tmp/lumapad-e2e-user.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            entry = pwd.getpwnam(TEST_USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                            TEST_USER], check=True)
            entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


# --- pixels ----------------------------------------------------------------------------------

def coloured(pixel, min_saturation=0.35, min_value=60):
    r, g, b = pixel
    high, low = max(r, g, b), min(r, g, b)
    return high >= min_value and (high - low) / high >= min_saturation


def pixel_at(image, x, y):
    i = (y * image.width + x) * 3
    return image.data[i], image.data[i + 1], image.data[i + 2]


def bbox(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def new_colour_box(before, after, region):
    """The box of pixels inside `region` (x, y, w, h) that are clearly coloured in `after` and
    were not the same colour in `before`: an icon that appeared in a panel."""
    x0, y0, w, h = region
    points = []
    for y in range(max(0, y0), min(after.height, y0 + h)):
        for x in range(max(0, x0), min(after.width, x0 + w)):
            p = pixel_at(after, x, y)
            if coloured(p) and p != pixel_at(before, x, y):
                points.append((x, y))
    if len(points) < 20:  # a few stray pixels (a clock's anti-aliasing) are no icon
        return None
    box = bbox(points)
    if box[2] < 8 or box[3] < 8 or box[2] > 80 or box[3] > 80:  # more than one icon's worth: not (only) ours
        return None
    return box


def changed_box(before, after, region=None, threshold=48):
    """The bounding box of the pixels that differ clearly between two screenshots."""
    x0, y0, w, h = region or (0, 0, after.width, after.height)
    points = []
    step = 2  # every second pixel each way: enough for a menu's box, four times faster
    for y in range(max(0, y0), min(after.height, y0 + h), step):
        row = y * after.width
        for x in range(max(0, x0), min(after.width, x0 + w), step):
            i = (row + x) * 3
            a, b = after.data[i:i + 3], before.data[i:i + 3]
            if abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > threshold:
                points.append((x, y))
    return bbox(points)


def menu_box(before, after, box, threshold=48, share=0.4):
    """`box` (what changed) narrowed to the menu's columns: those in which most sampled
    pixels changed. Something else that changed at the same time (a notification banner
    leaving, the clock) covers only a short run of each column, so it drops out."""
    x0, y0, w, h = box

    def changed(x, y):
        i = (y * after.width + x) * 3
        a, b = after.data[i:i + 3], before.data[i:i + 3]
        return abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > threshold

    ys = range(y0, y0 + h, 3)
    columns = [x for x in range(x0, x0 + w, 2)
               if sum(changed(x, y) for y in ys) >= share * len(ys)]
    if not columns:
        return box
    left, right = columns[0], columns[-1]
    # Rows: any change within those columns (a menu over a panel of nearly its own colour
    # changes there only where its text is).
    narrowed = changed_box(before, after, (left, y0, right - left + 1, h), threshold)
    return (left, narrowed[1], right - left + 1, narrowed[3]) if narrowed else box


def ink_bands(image, box, threshold=90, inset=3):
    """The rows of a menu drawn in `box`: runs of lines holding pixels far from every
    background of the menu, as (top, height). A separator is a thin band. `inset`: the pixels
    of the menu's frame (and its rounded corners) left out.

    A background is the most common colour of a line, where at least BACKGROUND_RUN lines in
    a row have it: the menu's own, and that of a block drawn on it (GNOME Shell 48 draws an
    opened submenu on a lighter block, inset a few pixels from the menu's edge)."""
    x0, y0, w, h = box
    # Only the left part, where every row has its text: a notification or the desktop at
    # the box's right edge would join all rows into one.
    w = max(2 * inset + 1, w * 2 // 5)
    lines = [[pixel_at(image, x, y) for x in range(x0 + inset, x0 + w - inset)]
             for y in range(y0 + inset, y0 + h - inset)]
    commonest = []
    for line in lines:
        counts = {}
        for p in line:
            counts[p] = counts.get(p, 0) + 1
        commonest.append(max(counts, key=counts.get) if counts else None)
    backgrounds, run = set(), 0
    for index, colour in enumerate(commonest):
        run = run + 1 if index and colour == commonest[index - 1] else 1
        if run >= BACKGROUND_RUN:
            backgrounds.add(colour)
    backgrounds.discard(None)

    def is_ink(p):
        return all(sum(abs(p[k] - b[k]) for k in range(3)) > threshold for b in backgrounds)

    inked = [any(is_ink(p) for p in line) for line in lines]
    bands, start = [], None
    for offset, ink in enumerate(inked + [False]):
        if ink and start is None:
            start = offset
        elif not ink and start is not None:
            bands.append([y0 + inset + start, offset - start])
            start = None
    merged = []
    for top, height in bands:  # strokes of one line of text a pixel or two apart
        if merged and top - (merged[-1][0] + merged[-1][1]) <= 2:
            merged[-1][1] = top + height - merged[-1][0]
        else:
            merged.append([top, height])
    return [tuple(b) for b in merged]


BACKGROUND_RUN = 4  # lines: a separator or a stroke of text is thinner


def text_rows(image, box, scale=1):
    """The menu's item rows (bands at least 6 px tall), top to bottom, as (top, height), in a
    menu drawn at `scale` device pixels a pixel (its frame and corners as many times wider)."""
    return [b for b in ink_bands(image, box, inset=3 if scale == 1 else 12 * scale)
            if b[1] >= 6]


def intersection(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else None


def without_change_in(before, after, area):
    """`before` with `area` (x, y, w, h) taken from `after`: nothing changed there. A host
    highlights the icon it was clicked on; masked, the box of what changed is the menu's."""
    data = bytearray(before.data)
    x0, y0 = max(0, area[0]), max(0, area[1])
    x1, y1 = min(after.width, area[0] + area[2]), min(after.height, area[1] + area[3])
    for y in range(y0, y1):
        start, end = (y * after.width + x0) * 3, (y * after.width + x1) * 3
        data[start:end] = after.data[start:end]
    return Image(before.width, before.height, bytes(data))


def panel_overlap(box, panel):
    """How many rows of `panel` the menu's `box` covers (0 when it stays off it)."""
    part = intersection(box, panel)
    return part[3] if part else 0


def layout_tree(item):
    """The program's dbusmenu as (label, [children]) for its visible entries, separators left
    out, as GetLayout gives it to a host."""
    menu = item.menu()
    _, (_, _, children) = menu.GetLayout(0, -1, [], dbus_interface=item.MENU,
                                         signature="iias")

    def walk(nodes):
        entries = []
        for _, props, sub in nodes:
            props = {str(k): v for k, v in props.items()}
            if str(props.get("type", "standard")) == "separator" or \
                    not bool(props.get("visible", True)):
                continue
            entries.append((base.host_rendering(str(props.get("label", ""))), walk(sub)))
        return entries

    return walk(children)


def labels_of(tree):
    """Every label of a layout_tree, depth first."""
    return [label for entry, children in tree for label in [entry] + labels_of(children)]


def status_is(lamp, *rows):
    """A predicate over a layout_tree: the status line shows `lamp` (its dot), every one of
    `rows` is there, and no reconnect is under way (手動停止連線 is back)."""
    def holds(tree):
        labels = labels_of(tree)
        return any(label.startswith(lamp) for label in labels) and "手動停止連線" in labels \
            and all(any(label.startswith(row) for label in labels) for row in rows)
    return holds


def flat_rows(tree):
    """The rows of the menu drawn without submenus: a folded group is its heading and its
    items."""
    return sum(1 + flat_rows(children) for _, children in tree)


def groups_of(tree):
    """The folded groups of a layout_tree: (top-level row, heading, [its entries' labels])."""
    return [(index, label, [entry for entry, _ in children])
            for index, (label, children) in enumerate(tree) if children]


# --- a pointer on a Wayland compositor without input devices ---------------------------------

class Rfb:
    """The few lines of an RFB (VNC) client that headless sway needs for input: wayvnc turns
    pointer and key events into a virtual pointer and keyboard. It never asks for pixels."""

    BUTTONS = {1: 1, 2: 2, 3: 4}

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=GUARD)
        self._exact(12)  # the server's version
        self.sock.sendall(b"RFB 003.008\n")
        count = self._exact(1)[0]
        types = self._exact(count)
        if 1 not in types:
            raise AssertionError(f"wayvnc offers no unauthenticated access: {list(types)}")
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self._exact(4))[0] != 0:
            raise AssertionError("wayvnc refused the connection")
        self.sock.sendall(b"\x01")  # shared
        init = self._exact(24)
        self.width, self.height = struct.unpack(">HH", init[:4])
        self._exact(struct.unpack(">I", init[20:24])[0])
        self.x = self.y = 0

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("wayvnc closed the connection")
            data += chunk
        return data

    def move(self, x, y, mask=0):
        self.x, self.y = x, y
        self.sock.sendall(struct.pack(">BBHH", 5, mask, x, y))

    def click(self, x, y, button=1):
        self.move(x, y)
        self.move(x, y, self.BUTTONS[button])
        self.move(x, y)

    def key(self, keysym):
        for down in (1, 0):
            self.sock.sendall(struct.pack(">BBxxI", 4, down, keysym))

    def close(self):
        self.sock.close()


KEYSYMS = {"Escape": 0xff1b, "Return": 0xff0d, "Up": 0xff52, "Down": 0xff54}


# --- the session -----------------------------------------------------------------------------

GTK_SETTINGS = """[Settings]
gtk-theme-name={theme}
gtk-icon-theme-name=Adwaita
gtk-font-name={font}
gtk-xft-dpi=98304
gtk-xft-antialias=1
gtk-xft-hinting=1
gtk-xft-hintstyle=hintslight
gtk-xft-rgba=none
gtk-enable-animations=false
"""

KDEGLOBALS = """[General]
ColorScheme=BreezeLight
font={font}
menuFont={font}
toolBarFont={font}
smallestReadableFont=Noto Sans,8,-1,5,50,0,0,0,0,0
fixed=Noto Sans Mono,10,-1,5,50,0,0,0,0,0

[KDE]
widgetStyle=Breeze
AnimationDurationFactor=0

[Icons]
Theme=breeze
"""

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <!-- the session's user, and root: the test itself reads the bus -->
    <allow user="*"/>
  </policy>
</busconfig>
"""


class ShellSession(base.Desktop):
    """See the module comment. Subclasses set `shell` (its name) and `x11` and implement
    start_shell(), start_panel(), stop_panel(), panel_strip(); `icon_region` narrows where
    the icon may appear."""

    shell = "shell"
    x11 = True
    screen = base.SCREEN
    system_bus = False
    notification_server = None  # argv of the shell's notification server, or None: the shell's

    def __init__(self, variant="", screen=None, tag=""):
        super().__init__(tray=None, accessibility=False, notifications=False,
                         name="-".join(filter(None, (self.shell, variant, tag))))
        self.variant = variant
        if screen:
            self.screen = screen
        self.uid, self.gid = test_user()
        self.output = os.path.join(OUTPUT, self.name)
        self.notify_log = []
        self.panel = None

    # lifecycle

    def open(self):
        self.root = tempfile.mkdtemp(prefix=f"lumapad-{self.name}-")
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        self.logs = os.path.join(self.root, "logs")
        for folder in (self.home, self.config, self.runtime, self.logs,
                       os.path.join(self.root, "bin")):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        shutil.rmtree(self.output, ignore_errors=True)
        os.makedirs(self.output, exist_ok=True)
        self.program = os.path.join(self.root, "bin", "LumapadMenuClient")
        shutil.copy2(base.program_path(), self.program)
        os.chmod(self.program, 0o755)
        # The artwork is looked up beside the executable (resources/), as in the build.
        resources = os.path.join(os.path.dirname(base.program_path()), "resources")
        if os.path.isdir(resources):
            shutil.copytree(resources, os.path.join(self.root, "bin", "resources"))
        self.env = {
            # The system's programs only: the caller's PATH may lead into root's own folders
            # (a pyenv shim), which the session's user cannot enter.
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": self.home, "USER": TEST_USER, "LOGNAME": TEST_USER,
            "XDG_CONFIG_HOME": self.config, "XDG_RUNTIME_DIR": self.runtime,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share", "XDG_CONFIG_DIRS": "/etc/xdg",
            "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
            base.RUN_TAG: self.root,
        }
        self.write_files()
        self.repo = os.path.join(self.root, "demo")
        subprocess.run([base.DEMO_MAKER, self.repo], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        self.chown_tree()
        # An X server of another user than root (Xvfb, or the Xwayland of a Wayland shell)
        # makes no /tmp/.X11-unix itself: on a fresh /tmp (a chroot's) it would not start.
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        if os.geteuid() == 0:
            os.chmod("/tmp/.X11-unix", 0o1777)
        self._start_session_bus()
        self.set_up_look()
        self.start_shell()

    def chown_tree(self):
        if os.geteuid() != 0:
            return
        for top, folders, files in os.walk(self.root):
            if top.startswith(self.logs):
                continue
            for name in [top] + [os.path.join(top, f) for f in folders + files]:
                os.lchown(name, self.uid, self.gid)

    def close(self, dump_logs=False):
        for what in getattr(self, "_closers", []):
            try:
                what()
            except Exception:  # noqa: BLE001 - closing what is already gone
                pass
        super().close(dump_logs)

    def write_file(self, relative, text, mode=0o644):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def write_files(self):
        """The shell's configuration under HOME (before the tree is given to the user)."""

    # What the pictures depend on, set by the session itself: the fonts (desktop.py's
    # fontconfig file, for every process of the session), and the theme and font size of GTK
    # (settings.ini, read where no XSETTINGS daemon runs; gsettings, read by GNOME Shell and by
    # GTK on Wayland), of KDE (kdeglobals, read by Plasma and by Qt's KDE theme) and of the
    # program's Qt (the built-in platform theme Qt picks on this desktop, the Fusion style), so
    # that a machine with more themes, fonts or Qt plugins draws the same rows. A module that
    # needs another look changes these, not its own files.
    gtk_theme, gtk_font = "Adwaita", "Sans 10"
    gnome_font, gnome_scale = "Cantarell 11", 0  # 0: the shell's own choice (1 here)
    kde_font = "Noto Sans,10,-1,5,50,0,0,0,0,0"
    qt_theme = "gnome"  # Qt's own theme for every desktop but KDE (no gtk3 plugin needed)

    def set_up_look(self):
        self.env["FONTCONFIG_FILE"] = base.write_font_config(os.path.join(self.root, "fonts"))
        written = [self.write_file("home/.config/gtk-3.0/settings.ini", GTK_SETTINGS.format(
            theme=self.gtk_theme, font=self.gtk_font))]
        written.append(self.write_file("home/.config/kdeglobals", KDEGLOBALS.format(
            font=self.kde_font)))
        if os.geteuid() == 0:
            for top, _, files in os.walk(os.path.join(self.root, "fonts")):
                for name in [top] + [os.path.join(top, f) for f in files]:
                    os.lchown(name, self.uid, self.gid)
            for path in written:
                folder = os.path.dirname(path)
                while folder != self.home:
                    os.lchown(folder, self.uid, self.gid)
                    folder = os.path.dirname(folder)
                os.lchown(path, self.uid, self.gid)
        # fontconfig writes its cache on the first use: once here, before the shell's
        # processes all start at once; and a check that the generic names name our fonts.
        face = self.run("fc-match", "-f", "%{family[0]}", "sans-serif")
        if face != base.SANS:
            raise AssertionError(f"sans-serif is {face!r} under the session's fontconfig")
        interface = "org.gnome.desktop.interface"
        for key, value in (("gtk-theme", f"'{self.gtk_theme}'"), ("icon-theme", "'Adwaita'"),
                           ("font-name", f"'{self.gnome_font}'"),
                           ("text-scaling-factor", "1.0"),
                           ("scaling-factor", f"uint32 {self.gnome_scale}"),
                           ("enable-animations", "false")):
            self.gsettings("set", interface, key, value)

    def wait_for_host(self, what):
        """Until the watcher says that a host is registered."""
        watcher = self.bus().get_object(WATCHER, "/StatusNotifierWatcher")
        wait_until(lambda: bool(watcher.Get(
            WATCHER, "IsStatusNotifierHostRegistered",
            dbus_interface="org.freedesktop.DBus.Properties")), GUARD, what)

    # settings of the session's user (dconf, started on the session bus by the first call)

    def gsettings(self, *args):
        return self.run("gsettings", *args).strip()

    def gsettings_list(self, schema, key):
        """A list of strings from gsettings: GVariant text, "@as []" when empty, else a list
        in Python's own syntax."""
        return ast.literal_eval(self.gsettings("get", schema, key).removeprefix("@as "))

    # processes of the session's user

    def _as_user(self):
        if os.geteuid() != 0:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def _spawn(self, what, argv, stdout=None, env=None, **kwargs):
        kwargs.update(self._as_user())
        return super()._spawn(what, argv, stdout=stdout, env=env, **kwargs)

    def run(self, *argv, check=True, env=None, timeout=GUARD):
        result = subprocess.run(list(argv), env=env or self.env, capture_output=True,
                                text=True, timeout=timeout, **self._as_user())
        if check and result.returncode != 0:
            raise AssertionError(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def stop(self, process, what="a process"):
        if process and process.poll() is None:
            process.terminate()
            try:
                process.wait(GUARD)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(GUARD)

    def _start_bus_at(self, what, path):
        config = self.write_file(f"{what}.conf", BUS_CONFIG.format(socket=path))
        self._spawn(what, ["dbus-daemon", "--nofork", f"--config-file={config}"])
        wait_until(lambda: os.path.exists(path), GUARD, f"the {what} socket")
        return f"unix:path={path}"

    def _start_display(self):
        base.SCREEN = self.screen  # the size Desktop gives Xvfb; one session a process
        super()._start_display()

    def _start_session_bus(self):
        self.bus_address = self._start_bus_at("session-bus",
                                              os.path.join(self.runtime, "bus"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self.system_bus:
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus_at(
                "system-bus", os.path.join(self.root, "system_bus_socket"))
        self._start_notify_monitor()
        # The watcher's traffic (its name, registrations, its signals), printed with the other
        # logs when a test fails: whether the program registered and what the panel was told.
        self._spawn("tray-bus", [
            "dbus-monitor", "--address", self.bus_address,
            "interface='org.kde.StatusNotifierWatcher'",
            "type='signal',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'"])
        # The notification server's signals (ActionInvoked, NotificationClosed, the activation
        # token): whether a click on a notification reached the bus, and from which name.
        self._spawn("notify-bus", [
            "dbus-monitor", "--address", self.bus_address,
            "type='signal',interface='org.freedesktop.Notifications'",
            "type='method_call',interface='org.freedesktop.Notifications'",
            "type='signal',member='NameOwnerChanged',arg0='org.freedesktop.Notifications'"])

    def _start_notify_monitor(self):
        """Every Notify call on the bus and the server's answer, from dbus-monitor: a
        notification counts as shown by the real server when that server answered it with an
        id (and the screenshot shows it)."""
        monitor = subprocess.Popen(
            ["dbus-monitor", "--address", self.bus_address,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
             "type='method_return'", "type='error'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            text=True, env=self.env)
        self.processes.append(("dbus-monitor", monitor))
        calls, self.notify_log = {}, []
        lock = threading.Lock()
        self._notify_lock = lock

        def pump():
            current = None
            for line in monitor.stdout:
                header = re.match(r"^(method call|method return|error) .*?serial=(\d+)"
                                  r"(?: sender=(\S+))?.*?(?:reply_serial=(\d+))?", line)
                if header:
                    kind, serial, sender, reply = header.groups()
                    reply = re.search(r"reply_serial=(\d+)", line)
                    sender = re.search(r"sender=(\S+)", line)
                    current = None
                    if kind == "method call" and "member=Notify" in line:
                        current = {"sender": sender.group(1) if sender else "", "strings": [],
                                   "id": None}
                        calls[(current["sender"], serial)] = current
                    elif reply:
                        destination = re.search(r"destination=(\S+)", line)
                        key = (destination.group(1) if destination else "", reply.group(1))
                        if key in calls:
                            current = calls.pop(key)
                            current["answer"] = kind
                            with lock:
                                self.notify_log.append(current)
                    continue
                if current is not None:
                    text = re.match(r'^\s+string "(.*)"$', line)
                    number = re.match(r"^\s+uint32 (\d+)$", line)
                    if text and "answer" not in current:
                        current["strings"].append(text.group(1))
                    elif number and current.get("answer") == "method return":
                        current["id"] = int(number.group(1))

        threading.Thread(target=pump, daemon=True).start()

    def close_notifications(self):
        """Asks the server to close every notification of the program it answered (one that
        has gone already answers with an error, or with nothing)."""
        try:
            server = dbus.Interface(self.bus().get_object("org.freedesktop.Notifications",
                                                          "/org/freedesktop/Notifications"),
                                    "org.freedesktop.Notifications")
        except dbus.DBusException:
            return
        for _, number in self.answered_notifications():
            try:
                server.CloseNotification(dbus.UInt32(number), timeout=5)
            except dbus.DBusException:
                pass

    def answered_notifications(self):
        """Notify calls the server answered with an id: (title, id) each."""
        with self._notify_lock:
            found = []
            for call in self.notify_log:
                if call.get("id"):
                    strings = call["strings"]
                    # app_name, app_icon, summary, body: the summary is the third string
                    found.append((strings[2] if len(strings) > 2 else "", call["id"]))
            return found

    def close_notifications(self):
        """Every notification the server answered closed again (CloseNotification), as a user
        dismisses them: one still on the screen would lie over a menu opened next."""
        dbus = base.dbus
        server = self.bus().get_object("org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications")
        for _, number in self.answered_notifications():
            try:
                server.CloseNotification(dbus.UInt32(number),
                                         dbus_interface="org.freedesktop.Notifications")
            except dbus.DBusException:
                pass  # gone already

    # the shell, implemented by each module

    def start_shell(self):
        raise NotImplementedError

    def panel_drawn(self, strip):
        """True when the screenshot's panel strip shows the panel (X: the root is black)."""
        return any(strip.data)

    def desktop_drawn(self, shot):
        """True when the whole screenshot shows the desktop as it stays: where a shell moves
        its panel once the rest is drawn, the picture without the icon waits for that."""
        return True

    def ready(self):
        """Waits for what the shell brings up after its panel is drawn."""

    def start_panel(self):
        raise NotImplementedError

    def stop_panel(self):
        raise NotImplementedError

    def panel_strip(self):
        """(x, y, w, h) of the screen where tray icons are drawn."""
        raise NotImplementedError

    def panels(self):
        """(x, y, w, h) of each panel on the screen: a menu must not cover them."""
        raise NotImplementedError

    def clock(self):
        """(x, y, w, h) of the panel's clock, or None: its digits change on their own."""
        return None

    def never_the_icon(self):
        """Areas of the panel strip that change colour on their own and never hold the icon
        (where the clock's box reaches over the tray, it is not one)."""
        return []

    def program_env(self):
        return dict(self.env, QT_QPA_PLATFORM="xcb", **self.qt_look())

    def qt_look(self):
        return {"QT_QPA_PLATFORMTHEME": self.qt_theme, "QT_STYLE_OVERRIDE": "Fusion"}

    # the program

    def start_program(self, language=None):
        """The program, in the session's language, or with LANGUAGE=`language`."""
        env = dict(self.program_env(), LUMAPAD_REPO_PATH=self.repo)
        env.pop("NO_AT_BRIDGE", None)
        if language:
            env["LANGUAGE"] = language
        log_path = os.path.join(self.logs, f"program-{len(self.programs) + 1}.log")
        with open(log_path, "ab") as log:
            popen = subprocess.Popen([self.program], env=env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT, **self._as_user())
        program = base.Program(popen)
        self.programs.append(program)
        return program

    def program_pids(self):
        return self.instances_of(self.program)

    ui = 1  # device pixels of each of the shell's own (its scale)

    # The screen's size changed in the running session, where the server or compositor can
    # (RandR, sway's outputs); None where it cannot (Xvfb has one mode, the size it started
    # with), and the suite runs the other size in a session of its own.
    resize = None

    def demo_mode(self, word):
        self.run(os.path.join(self.repo, "demo-mode"), word)

    def write_projects(self, projects):
        super().write_projects(projects)
        if os.geteuid() == 0:
            os.chown(self.demo_file("projects.json"), self.uid, self.gid)

    # seeing and clicking: X by default; Wayland shells override

    def screenshot(self):
        return super().screenshot()

    def save(self, image, name):
        path = os.path.join(self.output, f"{name}.png")
        image.save_png(path)
        return path

    def click(self, x, y, button=1):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def move_to(self, x, y):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y))

    def move_away(self):
        """The pointer to the middle of the screen, off the panel and any menu's rows."""
        self.x("xdotool", "mousemove", "--sync", str(self.screen[0] // 2),
               str(self.screen[1] // 2))

    def key(self, *keys):
        self.x("xdotool", "key", *keys)

    def dismiss_menu(self):
        self.key("Escape")

    def toplevels_of(self, pid):
        """The program's ordinary windows (not popups, not the docked icon)."""
        # Under a reparenting window manager (mutter) every window sits in a frame, so
        # "embedded" alone does not tell the docked icon: its size does.
        return [w for w in self.visible_windows(pid) if not w["override_redirect"] and
                not (w["embedded"] and w["width"] <= 64 and w["height"] <= 64)]

    def new_window_of(self, pid, before):
        """A window of the program that was not there `before` (a set of ids)."""
        found = [w for w in self.toplevels_of(pid) if w["id"] not in before]
        return found[0] if found else None

    def window_ids(self, pid):
        return {w["id"] for w in self.toplevels_of(pid)}

    def close_window(self, window):
        # With a window manager (mutter) focus goes through _NET_ACTIVE_WINDOW; without one,
        # straight to the window.
        self.x("xdotool", "windowactivate", "--sync", str(window["id"]), check=False)
        self.x("xdotool", "windowfocus", "--sync", str(window["id"]), check=False)
        self.key("Escape")


# --- the tests every shell runs ----------------------------------------------------------------

DUNSTRC = """[global]
font = Noto Sans CJK TC 10
width = 360
origin = top-right
offset = 10x40
[urgency_normal]
timeout = 0
"""


class DunstSession:
    """dunst as the notification server, for shells that have none of their own (sway,
    trayer); mixed into their ShellSession."""

    def write_dunst_config(self):
        self.write_file("home/.config/dunst/dunstrc", DUNSTRC)

    def start_dunst(self):
        self.notifier = self._spawn("dunst", ["dunst"])
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "dunst on the bus")


class DunstChecks:
    """The notification check where dunst is the server; mixed into their ShellTests."""

    def check_notification_shown(self):
        count = self.d.run("dunstctl", "count", "displayed").strip()
        self.assertGreaterEqual(int(count or 0), 1)
        self.d.save(self.d.screenshot(), "notification")
        self.d.run("dunstctl", "close-all")


class ShellTests:
    """The features a user sees, on one shell: a mixin of the module's unittest.TestCase,
    which sets `session_class` and the options of its session (`variant`, `screen`)."""

    session_class = None
    variant = ""
    screen = None
    # Checks of `check()` that fail on this desktop through a fault of the host itself, which no
    # item can change, each with why: such a check must fail (its test then ends as skipped,
    # with the reason), and one that passes fails the test (the host changed: take it off).
    host_faults = {}
    # For the clicks ("left-click", "right-click") whose menu the host draws and places where
    # no program can change it: why it may cover the panel.
    host_menu_over_panel = {}
    # Where the menu is folded (it is, on every host, wherever the flat menu would not fit the
    # screen), a submenu opens in place, inside the menu below its row (GNOME Shell's
    # extension), or beside it as a menu of its own (GTK's, Qt's and Plasma's menus).
    submenus_in_place = False
    submenu_box = None  # a submenu open beside the menu, for close_menu
    # Whether the menu is checked after a second live session too. The program asks for one at
    # most every 45 s, about a minute into the run: where the shell's drawing is read (GNOME),
    # whose run lasts that long anyway.
    live_session_step = False
    # The program's own window for a left click is fine on X (a popup at the icon); on
    # Wayland the host must draw the menu.
    wayland = False
    # A session at the suite's second screen size that cannot be had by resizing the first
    # one: only the menus are checked there (the icon, both clicks, every group, in both
    # languages), not the notification, the entry's window and the panel's restart again.
    menus_only = False
    # The other size of the suite, where this session can change to it (resize).
    SIZES = ((1280, 800), (1366, 768))

    @classmethod
    def setUpClass(cls):
        cls.failed = False
        # A session for the menus at the second size keeps its pictures apart.
        tag = f"{cls.screen[0]}x{cls.screen[1]}" if cls.menus_only else ""
        cls.d = cls.session_class(cls.variant, cls.screen, tag)
        try:
            cls.d.open()
            cls.d.write_projects([{"id": "demo", "title": "my_project",
                                   "thread_name": "A&B_thread", "selected": True}])
            cls.before = cls.wait_for_panel()
            cls.first_panel, cls.first_panel_size = cls.before, tuple(cls.d.screen)
            cls.d.ready()
            cls.mirror = menu_mirror.MenuMirror(cls.d)
            cls.program = cls.d.start_program()
            cls.mirror.follow(cls.program.pid)
            cls.icon = None
        except BaseException:
            cls.d.close(dump_logs=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.close(dump_logs=cls.failed)

    def run(self, result=None):
        result = super().run(result)
        if result and (result.failures or result.errors):
            type(self).failed = True
        return result

    @classmethod
    def wait_for_panel(cls):
        """A screenshot of the panel without the program's icon, once the panel is drawn."""
        d = cls.d
        def drawn():
            shot = d.screenshot()
            x, y, w, h = d.panel_strip()
            strip = shot.crop(x, y, w, h)
            return shot if d.panel_drawn(strip) and d.desktop_drawn(shot) else None
        shot = wait_until(drawn, START_GUARD, f"the {d.shell} panel drawn")
        d.save(shot, "panel")
        return shot

    # helpers

    def check(self, name, ok, message):
        """One check a user would see fail, by a name that `host_faults` may list."""
        reason = self.host_faults.get(name)
        if reason is None:
            self.assertTrue(ok, message)
        elif ok:
            self.fail(f"{name} passes now ({reason}): take it off host_faults")
        else:
            raise unittest.SkipTest(f"host fault {name}: {message} ({reason})")

    def assert_running(self):
        for program in self.d.programs:
            if program.popen.poll() not in (None, 0):
                raise AssertionError(f"the program ended with {program.popen.returncode}")

    def find_icon(self, before=None, timeout=GUARD):
        d = self.d
        before = before or self.before
        if getattr(type(self), "no_icon", False):
            self.check("icon", False, "no icon in the panel (seen before)")
        if "icon" in self.host_faults:
            # Long enough for a registration that waits for a host (2 s) and a panel that
            # draws the icon late; the full bound would only stretch a run that must fail.
            timeout = min(timeout, 15)
        def found():
            self.assert_running()
            shot = d.screenshot()
            unchanged = before
            for area in d.never_the_icon():
                unchanged = without_change_in(unchanged, shot, area)
            box = new_colour_box(unchanged, shot, d.panel_strip())
            return (box, shot) if box else None
        try:
            box, shot = wait_until(found, timeout, "the colour icon in the panel")
        except Timeout:
            d.save(d.screenshot(), "no-icon")
            try:  # what the watcher knows, for the log
                sys.stderr.write(f"watcher's items: {d.tray_items()}\n")
            except Exception as error:  # noqa: BLE001 - no watcher is an answer too
                sys.stderr.write(f"watcher: {error}\n")
            self.write_icon_files_of_the_item()
            type(self).no_icon = True
            self.check("icon", False, "no icon in the panel")
            raise
        if "icon" in self.host_faults:
            d.save(shot, "icon-unexpected")
        self.check("icon", True, f"the icon in the panel at {box}")
        # Centre it on its box: the logo's coloured part is the icon's square
        type(self).icon = box
        return box, shot

    def write_icon_files_of_the_item(self):
        """For the log: the icon the item names (IconName, IconThemePath) and which of its
        files are there, as a host that reads the icon by name looks it up."""
        try:
            item = self.program_item()
            if item is None:
                return
            name, path = str(item.property("IconName")), str(item.property("IconThemePath"))
            files = []
            for top, _, names in os.walk(path or "/nonexistent"):
                files += [os.path.relpath(os.path.join(top, f), path) for f in names]
            sys.stderr.write(f"IconName {name!r}, IconThemePath {path!r}: "
                             f"{sorted(f for f in files if name and name in f)}\n")
        except Exception as error:  # noqa: BLE001 - the log line is all this is for
            sys.stderr.write(f"the item's icon files: not readable ({error})\n")

    def icon_share(self):
        x, y, w, h = self.icon
        return self.d.screenshot().crop(x, y, w, h).coloured_fraction()

    def icon_centre(self):
        x, y, w, h = self.icon or self.find_icon()[0]
        return x + w // 2, y + h // 2

    def open_menu(self, button, name, timeout=GUARD):
        """Clicks the icon and waits for a menu: a large area of the screen that changed and
        then held still. Returns (box, screenshot)."""
        d = self.d
        d.move_away()
        # A screen at rest (a notification banner that slides away would count as part of
        # the menu): two screenshots alike.
        state = {"last": None}
        def at_rest():
            shot = d.screenshot()
            same = state["last"] is not None and shot.data == state["last"].data
            state["last"] = shot
            return shot if same else None
        self.menu_before = wait_until(at_rest, GUARD, "the screen at rest")
        d.click(*self.icon_centre(), button=button)
        return self.wait_for_menu(name, f"a menu after a click of button {button}",
                                  timeout=timeout)

    def wait_for_menu(self, name, what, previous=None, timeout=GUARD):
        """The box of what changed since the menu was opened, once it holds still (and, with
        `previous`, differs from that box: a submenu opened in place)."""
        d = self.d
        state = {"last": None}
        def menu_drawn():
            shot = d.screenshot()
            box = changed_box(self.menu_before, shot)
            if box:
                box = menu_box(self.menu_before, shot, box)
            if box and box[2] >= 80 and box[3] >= 150 and box != previous:
                if state["last"] == box:
                    return box, shot
                state["last"] = box
            return None
        try:
            box, shot = wait_until(menu_drawn, timeout, what)
        except Timeout:
            d.save(d.screenshot(), f"{name}-none")
            raise
        d.save(shot, name)
        return box, shot

    def settings_row(self, box, shot):
        """Where 連線與 Token 設定… is in the open menu: in its group's submenu, opened, where
        the host draws the folded menu; else the third row from the bottom (退出 Lumapad,
        重新啟動菜單欄, then it)."""
        tree = self.exported_tree()
        if tree is not None and not self.our_menu_open():
            for index, label, entries in groups_of(tree):
                if SETTINGS_ENTRY in entries:
                    _, opened, opened_shot = self.open_group(index, label, box, shot,
                                                             "settings")
                    top, height = self.rows(opened_shot, opened)[entries.index(SETTINGS_ENTRY)]
                    return opened[0] + opened[2] // 2, top + height // 2
        rows = self.rows(shot, box)
        self.check(f"{BUTTON_KINDS[self.entry_button]}-complete", len(rows) == FLAT_MENU_ROWS,
                   f"{len(rows)} rows drawn, {FLAT_MENU_ROWS} expected")
        top, height = rows[-3]
        return box[0] + box[2] // 2, top + height // 2

    def open_group(self, index, label, box, shot, name):
        """Opens the folded group at top-level row `index` of the menu open in `shot` (its
        box `box`) as a user does, the pointer gliding onto its row, and returns the menu's
        box (it may have been opened again), the box of the submenu that opened beside it and
        the screenshot. Where nothing opens, the pointer leaves the row and comes back, and
        then the menu is opened again: Plasma fills a submenu only once it has been asked to
        open it, and shows it from the next time on."""
        d = self.d
        def glide(start, end):
            # In a few steps, as a hand moves: Qt's menus take a single jump onto a row for no
            # hover at all.
            for step in range(1, 5):
                d.move_to(start[0] + (end[0] - start[0]) * step // 4,
                          start[1] + (end[1] - start[1]) * step // 4)
        for attempt in range(4):
            if attempt == 2:
                self.close_menu(box)
                box, shot = self.open_menu(self.entry_button, f"{name}-again")
            rows = self.rows(shot, self.menu_alone(box, shot))
            top, height = rows[index]
            row = (box[0] + box[2] // 3, top + height // 2)
            other = rows[index - 1] if index else rows[index + 1]
            off = (row[0], other[0] + other[1] // 2)  # the next row, an entry of its own
            if attempt % 2 == 0:
                d.move_to(*off)
            else:
                glide(row, off)
            glide(off, row)
            if attempt == 3:
                d.click(*row)
            try:
                opened, now = self.wait_for_submenu(box, shot, f"{name}-open",
                                                    f"the submenu {label} to open", timeout=5)
                sys.stderr.write(f"{label}: opened at the pointer's visit {attempt + 1}\n")
                return box, opened, now
            except Timeout:
                if attempt == 3:
                    raise
        raise AssertionError("unreachable")

    def wait_for_submenu(self, box, shot, name, what, timeout=GUARD // 3):
        """The box of what appeared outside the open menu's box (`box` in `shot`) once it
        holds still: a submenu opened beside its row (it may overlap the menu's edge)."""
        d = self.d
        state = {"last": None}
        def unchanged_but_outside(now):
            # The menu, the clicked icon's button (and the pointer drawn where the click was,
            # in a Wayland compositor's screenshots), the clock.
            masked = without_change_in(shot, now, box)
            ix, iy, iw, ih = self.icon
            masked = without_change_in(masked, now, self.icon_button())
            masked = without_change_in(masked, now, (ix - 16, iy - 16, iw + 48, ih + 32))
            if d.clock():
                masked = without_change_in(masked, now, d.clock())
            return masked
        def opened():
            now = d.screenshot()
            outside = changed_box(unchanged_but_outside(now), now)
            if outside and outside[2] >= 60 and outside[3] >= 40:
                if state["last"] == outside:
                    return outside, now
                state["last"] = outside
            return None
        try:
            found, now = wait_until(opened, timeout, what)
        except Timeout:
            d.save(d.screenshot(), f"{name}-none")
            raise
        d.save(now, name)
        type(self).submenu_box = opened_box = menu_box(unchanged_but_outside(now), now, found)
        return opened_box, now

    def close_menu(self, box):
        """Closes the menu and a submenu open beside it (one Escape each), until their boxes
        are as they were before the menu opened."""
        d = self.d
        boxes = [box] + ([self.submenu_box] if self.submenu_box else [])
        type(self).submenu_box = None
        d.dismiss_menu()
        polls = {"count": 0}
        def gone():
            polls["count"] += 1
            if polls["count"] % 20 == 0:  # a submenu took the Escape, or it went elsewhere
                d.dismiss_menu()
            shot = d.screenshot()
            for area in boxes:
                changed = changed_box(self.menu_before, shot, area)
                if changed is not None and changed[2] * changed[3] >= area[2] * area[3] // 4:
                    return False
            return True
        wait_until(gone, GUARD, "the menu to close")

    # the features

    def skip_when_menus_only(self):
        if self.menus_only:
            self.skipTest("a session for the menus at the second size; the rest ran at the "
                          "first")

    def test_1_icon_in_colour_then_grey_after_a_failure(self):
        d = self.d
        box, shot = self.find_icon()
        d.save(shot, "icon-colour")
        self.check_tray_kind(self.program)
        self.assertGreaterEqual(self.icon_share(), COLOUR_SHARE)
        self.skip_when_menus_only()
        d.demo_mode("fail-service")
        try:
            wait_until(lambda: self.icon_share() <= GREY_SHARE, NEXT_REFRESH,
                       "the grey icon after the backend failed")
            shot = d.screenshot()
            d.save(shot, "icon-grey")
            x, y, w, h = self.icon
            # Grey, not gone: the icon's box still holds a drawing
            self.assertGreater(shot.crop(x, y, w, h).distinct_colours(), 4)
            self.menu_step("failure", status_is("🔴"))
        finally:
            d.demo_mode("healthy")
        # In colour again at the next refresh; the notices of the failure and the recovery
        # (two red refreshes in a row on a busy machine) dismissed, as they would lie over the
        # menus of the tests that follow.
        wait_until(lambda: self.icon_share() >= COLOUR_SHARE, NEXT_REFRESH,
                   "the colour icon once the backend is healthy again")
        d.close_notifications()
        self.menu_step("recovery", status_is("🟢"))

    def test_0_notification_shown_by_the_shells_server(self):
        self.skip_when_menus_only()
        d = self.d
        # The first network reading is announced by nothing, but it starts a reconnect; after
        # that, a change is announced. The network stays plugged in for the other cases.
        wait_until(lambda: any(e[1:3] == ("lumapad-mac-client", "refresh")
                               for e in d.commands()), GUARD, "the first reading's reconnect")
        self.menu_step("start-up", status_is("🟢", "Codex：OK", "同步專案：my_project"))
        # The live session request after the first one (45 s later at the earliest) brings
        # another project (test_7).
        d.write_projects([{"id": "next", "title": "next_project", "thread_name": "C&D_thread",
                           "selected": True}])
        base.plug_in_network()
        answered = wait_until(lambda: [n for n in d.answered_notifications()
                                       if n[0] == NOTIFICATION_TITLE], GUARD,
                              "the network change's notification answered by the server")
        self.assertTrue(answered)
        try:
            self.check_body_click(self.check_notification_shown())
        finally:
            # Also where the body click is a host's known fault (a skip from here on).
            self.menu_step("reconnect", status_is("🟢", "目前網路：網路已連線"))

    def menu_step(self, step, ready):
        """After a step of the program's life (`step`), once its menu shows what `ready` (a
        predicate over its layout_tree) expects: every host's picture of the menu is the
        program's. A host that keeps the menu from the program's signals holds it
        (menu_mirror), and what the shell draws shows it (menu_drawn, per shell)."""
        item = self.program_item()
        if item is None:
            return  # our own Qt menu on an XEmbed tray: no host keeps it
        wait_until(lambda: ready(layout_tree(item)), NEXT_REFRESH, f"the menu after {step}")
        self.mirror.check(step, GUARD // 4)
        self.menu_drawn(step)

    def menu_drawn(self, step):
        """Per shell: the rows the shell draws are the program's (read from the shell)."""

    def check_body_click(self, point):
        """A click on the notification itself, not on its button, opens what the button does
        (查看完整診斷's window: the notification's default action). `point`: a point of the
        notification's text as the shell drew it; None where this run cannot click it."""
        if point is None:
            return
        d, pid = self.d, self.program.pid
        before = d.window_ids(pid)
        d.click(*point, 1)
        # Where the host is known not to run it, a short wait shows that it still does not.
        bound = 15 if "body-click" in self.host_faults else GUARD
        try:
            window = wait_until(lambda: d.new_window_of(pid, before), bound,
                                "the diagnostics window after a click on the notification")
        except Timeout:
            d.save(d.screenshot(), "notification-click-none")
            self.check("body-click", False, "a click on the notification opened no window")
            raise
        d.save(d.screenshot(), "notification-click")
        self.check("body-click", True, "")
        self.close_new_window(window, before)

    def close_new_window(self, window, before):
        """Closes a window the program opened, again now and then: a key may first go to
        what the shell still has open (GNOME's message list)."""
        d = self.d
        d.close_window(window)
        polls = {"count": 0}
        def closed():
            polls["count"] += 1
            if polls["count"] % 100 == 0:
                d.close_window(window)
            return not d.new_window_of(self.program.pid, before)
        wait_until(closed, GUARD, "the program's window to close")

    @staticmethod
    def text_point(box):
        """A point in the upper part of a drawn notification, where its title and body are
        and its buttons are not."""
        x, y, w, h = box
        return x + w // 2, y + min(h // 4, 24)

    # A project's title is the user's text, with characters that markup reads.
    MARKUP_TITLE = "R&D <lab> \"x\" 'y'"
    # The host draws the tool tip's title as plain text (KDE Plasma), not as markup.
    tool_tip_title_is_plain = False

    def tool_tip_shows_the_title_as_written(self, region):
        """The icon's tool tip, for a project named with "&", "<", ">" and quotes, drawn by
        the host in `region` once the pointer rests on the icon: the whole line (wider than an
        empty or a cut one), saved as tool-tip."""
        d = self.d
        d.write_projects([{"id": "demo", "title": self.MARKUP_TITLE,
                           "thread_name": "A&B_thread", "selected": True}])
        # A program of its own (the one before may have ended with the test before), which
        # reads the project at its first status refresh.
        for program in d.programs:
            if program.running():
                program.terminate()
        program = type(self).program = d.start_program()
        item = d.tray_item_of(program.pid)
        # As markup, or as it is for a host that reads the title as plain text.
        sent = (self.MARKUP_TITLE if self.tool_tip_title_is_plain else
                "R&amp;D &lt;lab&gt; &quot;x&quot; &apos;y&apos;")
        wait_until(lambda: item.tooltip_title().endswith(" · " + sent), GUARD * 2,
                   "the project's title in the tool tip")
        # Where the icon was before: the host puts the new one in the same place.
        icon = self.icon_centre()
        d.move_away()
        before = d.screenshot()
        d.move_to(*icon)
        def drawn():
            box = changed_box(before, d.screenshot(), region)
            return box if box and box[2] >= 120 else None
        try:
            box = wait_until(drawn, GUARD, "the tool tip")
        finally:
            d.save(d.screenshot(), "tool-tip")
        d.move_away()
        # "Lumapad · 已連線 · R&D <lab> "x" 'y'" is far wider than what is left without the
        # title.
        self.assertGreater(box[2], 200, box)

    def wait_for_drawing(self, region, name):
        """A screenshot once `region` shows something that was not there before the program
        started (a notification the shell draws itself), saved as `name`."""
        d = self.d
        def drawn():
            shot = d.screenshot()
            box = changed_box(self.before, shot, region)
            return shot if box and box[2] >= 40 and box[3] >= 20 else None
        try:
            shot = wait_until(drawn, GUARD, f"{name} on the screen")
        finally:
            d.save(d.screenshot(), name)
        return shot

    # The tray protocol the shell is meant to show the icon by: "dbus", "xembed" or None
    # (either).
    tray_kind = None

    def check_tray_kind(self, program):
        """The icon came by the tray protocol the shell is meant to show."""
        if self.tray_kind == "dbus":
            self.d.tray_item_of(program.pid)
        elif self.tray_kind == "xembed":
            self.assertTrue([w for w in self.d.visible_windows(program.pid) if w["embedded"]],
                            "no XEmbed icon of the program")

    def check_notification_shown(self):
        """Per shell: the server shows it (a screenshot, a server's own record). Returns a
        point of its text to click (check_body_click), or None."""

    def menu_opens(self, button, name):
        """Clicks the icon with `button` and checks the menu a user gets: one at all, not a
        window of its own, next to the icon, inside the work area (not over a panel), and
        complete (every row of what the program exported, drawn)."""
        kind = BUTTON_KINDS[button]
        pid = self.program.pid
        self.addCleanup(self.close_stray_windows, self.d.window_ids(pid))
        windows_before = self.d.window_ids(pid)
        timeout = 10 if f"{kind}-opens" in self.host_faults else GUARD
        try:
            box, shot = self.open_menu(button, name, timeout)
        except Timeout as error:
            # Closed, whatever the host opened instead (a panel's own menu for its applet), or
            # the next click only closes that.
            self.d.dismiss_menu()
            self.check(f"{kind}-opens", False, str(error))
            raise
        self.check(f"{kind}-opens", True, "a menu opened")
        try:
            self.menu_checks(kind, box, shot, windows_before)
        except BaseException:
            self.close_menu(box)  # the next test clicks on a screen without it
            raise
        return box, shot

    def menu_checks(self, kind, box, shot, windows_before):
        pid = self.program.pid
        if self.wayland:
            self.assertEqual(self.d.toplevels_of(pid), [],
                             "the menu became a window of its own")
        else:
            self.assertFalse(self.d.new_window_of(pid, windows_before),
                             "the menu became a window of its own")
        # At the icon: the menu's box reaches to within a small margin of the icon's, both
        # ways (a popup placed from a stale pointer position lands elsewhere).
        x, y, w, h = self.icon
        margin = 60
        self.check(f"{kind}-at-icon",
                   box[0] <= x + w + margin and box[0] + box[2] >= x - margin and
                   box[1] <= y + h + margin and box[1] + box[3] >= y - margin,
                   f"the menu {box} is away from the icon {self.icon}")
        box = self.menu_alone(box, shot)
        sw, sh = self.d.screen
        # A pixel or two of a frame's shadow is no cover.
        covered = [panel for panel in self.d.panels() if panel_overlap(box, panel) > 3]
        if kind in self.host_menu_over_panel:
            covered = []
        self.check(f"{kind}-in-work-area",
                   not covered and box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= sw and
                   self.ends_on_screen(kind, box),
                   f"the menu {box} covers the panels {covered} or leaves the screen")
        drawn = self.rows(shot, box)
        rows = len(drawn)
        sys.stderr.write(f"{kind}: the menu {box}, rows at {[top for top, _ in drawn]}\n")
        expected = self.expected_rows()
        self.check(f"{kind}-complete", rows == expected,
                   f"{rows} rows drawn, {expected} expected")

    def ends_on_screen(self, kind, box):
        """The menu's frame ends above the screen's bottom edge (a menu cut off there ends at
        the edge itself). One that the host places itself may sit on the edge (Plasma 6
        opens its own from the screen's last line, over its floating panel): whether it is
        whole, its rows tell."""
        bottom, height = box[1] + box[3], self.d.screen[1]
        return bottom < height - 2 or (kind in self.host_menu_over_panel and bottom <= height)

    def menu_alone(self, box, shot):
        """The box of the menu in `shot`: what changed since the click, less the clicked
        icon's button (a host highlights it across the panel's height) and the panel's clock
        (a new minute on a busy machine, where a menu can take seconds to settle)."""
        before = without_change_in(self.menu_before, shot, self.icon_button())
        if self.d.clock():
            before = without_change_in(before, shot, self.d.clock())
        return menu_box(before, shot, changed_box(before, shot) or box)

    def rows(self, image, box):
        """text_rows at the session's scale."""
        return text_rows(image, box, self.d.ui)

    def icon_button(self):
        """The icon's button as a host highlights it: the icon with a margin of its own size
        (at least 16 px) each side, across the panel's height where it is in one."""
        ix, iy, iw, ih = self.icon
        pad = max(16, iw)
        button = (ix - pad, iy - pad // 2, iw + 2 * pad, ih + pad)
        for panel in self.d.panels():
            if intersection(panel, self.icon):
                button = (ix - pad, panel[1], iw + 2 * pad, panel[3])
        return button

    def program_item(self):
        """The program's StatusNotifierItem, or None: by the bus name it owns (GNOME's
        extension lists items by names of its own), else as the watcher lists it."""
        prefix = f"org.kde.StatusNotifierItem-{self.program.pid}-"
        names = [str(n) for n in self.d.bus().list_names() if str(n).startswith(prefix)]
        if names:
            return base.StatusNotifierItem(self.d, names[0], "/StatusNotifierItem")
        try:
            return self.d.tray_item_of(self.program.pid, timeout=1)
        except Exception:  # noqa: BLE001 - no watcher, or no item of ours
            return None

    def exported_tree(self):
        """The program's dbusmenu as layout_tree gives it, or None where it has no D-Bus item
        (its own Qt menu on an XEmbed tray)."""
        item = self.program_item()
        return layout_tree(item) if item is not None else None

    def our_menu_open(self):
        """Whether the menu on the screen is the program's own (a Qt popup: on an XEmbed tray,
        or where the host sends Activate) rather than the host's drawing of the dbusmenu."""
        if self.wayland:
            return False
        return any(w["override_redirect"] and w["width"] >= 100 and w["height"] >= 100
                   for w in self.d.visible_windows(self.program.pid))

    def expected_rows(self):
        """The rows the open menu has: the top level of the exported menu where the host draws
        it (folded or not), the flat menu where the program draws its own (it fits at the
        suite's sizes)."""
        tree = self.exported_tree()
        if self.our_menu_open() or tree is None:
            return flat_rows(tree) if tree is not None else FLAT_MENU_ROWS
        return len(tree)

    def close_stray_windows(self, before):
        for window in self.d.toplevels_of(self.program.pid):
            if window["id"] not in before:
                self.d.close_window(window)

    def test_3_left_click_opens_the_menu(self):
        # Twice, with the pointer over the first menu before it closes: a popup placed from
        # the pointer position the X server last saw (Xwayland does not see it over the
        # panel) opens the second time where the first one was hovered.
        for name in ("menu-left-click", "menu-left-click-again"):
            box, _ = self.menu_opens(1, name)
            self.d.move_to(box[0] + box[2] // 2, box[1] + box[3] * 3 // 4)
            self.close_menu(box)

    def test_4_right_click_opens_the_menu(self):
        box, _ = self.menu_opens(3, "menu-right-click")
        self.close_menu(box)

    def test_6_every_item_is_on_screen_and_an_entry_opens_its_window(self):
        """The whole menu fits on the screen (its frame ends above the bottom edge), and an
        entry clicked in it (連線與 Token 設定…, see settings_row) opens its window."""
        self.skip_when_menus_only()
        d = self.d
        pid = self.program.pid
        # Where the menu is placed is for the click tests; this one is about its entries.
        box, shot = self.open_menu(self.entry_button, "menu-entry")
        try:
            self.assertTrue(self.ends_on_screen(BUTTON_KINDS[self.entry_button], box),
                            f"the menu {box} runs off the bottom of the screen")
            point = self.settings_row(box, shot)
        except BaseException:
            self.close_menu(box)
            raise
        before = d.window_ids(pid)
        # The pointer on the entry first, then the click; clicked again while the menu is
        # still open and no window came (a click a host lost right after its submenu opened:
        # a user clicks again).
        d.move_to(*point)
        for attempt in range(3):
            d.click(*point, 1)
            try:
                window = wait_until(lambda: d.new_window_of(pid, before), GUARD // 3,
                                    "the entry's window")
                break
            except Timeout:
                shot = d.screenshot()
                still_open = changed_box(self.menu_before, shot, (point[0] - 20, point[1] - 5,
                                                                   40, 10))
                if attempt == 2 or not still_open:
                    d.save(shot, "entry-window-none")
                    raise
        d.save(d.screenshot(), "entry-window")
        self.close_new_window(window, before)

    entry_button = 3

    def test_5_an_opened_submenu_shows_all_its_rows(self):
        """Where the host gets the menu folded, each group opened (in place on GNOME, beside
        its row elsewhere) shows every one of its items without scrolling, on the screen.
        Before the entry test, which leaves a group open (GNOME's extension keeps it open for
        the next time)."""
        self.opened_groups_show_all_their_rows("submenu")

    def opened_groups_show_all_their_rows(self, name, tallest_only=False):
        """Each folded group opened shows all its rows (with `tallest_only`, the one with the
        most: what another language changes is the rows' width, not their number)."""
        tree = self.exported_tree()
        groups = groups_of(tree) if tree else []
        if not groups:
            self.skipTest("the program has no folded D-Bus menu here")
        if tallest_only:
            groups = [max(groups, key=lambda group: len(group[2]))]
        for index, label, entries in groups:
            with self.subTest(label):
                box, shot = self.open_menu(self.entry_button, f"{name}-{index}")
                try:
                    if self.our_menu_open():
                        self.skipTest("this button opens the program's own menu, which fits")
                    if self.submenus_in_place:
                        self.submenu_shows_its_rows(index, label, entries, len(tree), box, shot,
                                                    f"{name}-{index}")
                    else:
                        box, opened, now = self.open_group(index, label, box, shot,
                                                           f"{name}-{index}")
                        shown = len(self.rows(now, opened))
                        # On the screen: every row drawn (none behind a scroll arrow), and
                        # the submenu's box within the screen's edges.
                        self.check(f"submenu-complete:{label}",
                                   shown == len(entries) and opened[1] >= 0 and
                                   opened[1] + opened[3] <= self.d.screen[1],
                                   f"{label}: {shown} of its {len(entries)} rows shown, "
                                   f"the submenu {opened}")
                finally:
                    self.close_menu(box)

    def submenu_shows_its_rows(self, index, label, entries, top_level, box, shot, name):
        d = self.d
        top, height = self.rows(shot, self.menu_alone(box, shot))[index]
        heading = (box[0] + box[2] // 2, top + height // 2)
        # Again when the first click went nowhere: the extension rebuilds the menu when the
        # program's status changes, and a click during that is lost (a user clicks again).
        for attempt in range(3):
            d.click(*heading)
            try:
                opened, shot = self.wait_for_menu(f"{name}-open",
                                                  f"the submenu {label} to open",
                                                  previous=box, timeout=GUARD // 3)
                break
            except Timeout:
                if attempt == 2:
                    raise
        shown = len(self.rows(shot, self.menu_alone(opened, shot))) - top_level
        # Closed again, as it was: the extension would open it with the menu next time. A
        # few pixels aside: xdotool's synchronous move to where the pointer already is waits
        # for a motion that never comes.
        d.click(heading[0] + 8, heading[1])
        self.wait_for_menu(f"{name}-closed", f"the submenu {label} to close",
                           previous=opened)
        self.check(f"submenu-complete:{label}",
                   shown == len(entries) and opened[1] + opened[3] < d.screen[1] - 2,
                   f"{label}: {shown} of its {len(entries)} rows shown, the menu {opened}")

    def test_7_started_before_the_panel_shows_its_icon(self):
        self.skip_when_menus_only()
        d = self.d
        # The first program's last step, here where it ends: a live session that brings
        # another project.
        if self.live_session_step:
            self.menu_step("live-session", status_is("🟢", "同步專案：next_project"))
        self.icon or self.find_icon()
        self.program.terminate()
        self.assertEqual(self.program.popen.returncode, 0)
        d.stop_panel()
        program = d.start_program()
        # The program is up (its tray made, no host yet) once it asked the backend for its
        # status; on Plasma the notification server went with the shell.
        wait_until(lambda: any(entry[4] == program.pid for entry in d.commands()), GUARD,
                   "the new program's first status command")
        d.start_panel()
        type(self).wait_for_panel()
        # The icon in colour anywhere in the strip, or any drawing (a grey logo while the new
        # program is still checking) where the panel showed it before.
        x, y, w, h = self.icon or self.find_icon()[0]
        def shown():
            shot = d.screenshot()
            if new_colour_box(self.before, shot, d.panel_strip()):
                return shot
            changed = changed_box(self.before, shot, (x, y, w, h), threshold=90)
            icon = shot.crop(x, y, w, h)
            return shot if changed and icon.distinct_colours() > 4 else None
        try:
            shot = wait_until(shown, GUARD, "the icon in the panel that came back")
        except Timeout:
            try:  # what the watcher knows, for the log
                sys.stderr.write(f"watcher's items: {d.tray_items()}\n")
            except Exception as error:  # noqa: BLE001 - the log line is all this is for
                sys.stderr.write(f"watcher's items: not readable ({error})\n")
            raise
        finally:
            d.save(d.screenshot(), "started-before-panel")
        self.check_tray_kind(program)
        program.terminate()


    def test_8_the_whole_menu_in_both_languages_and_sizes(self):
        """The menus again with the program in English (LANGUAGE=en; only the program starts
        again), and, where the session can change its screen to the suite's other size, there
        in both languages: each click's menu complete, inside the work area, every group
        opened whole."""
        d = self.d
        passes = [(tuple(d.screen), "en")]
        if d.resize:
            other = next(size for size in self.SIZES if size != tuple(d.screen))
            passes += [(other, None), (other, "en")]
        for screen, language in passes:
            tag = f"{screen[0]}x{screen[1]}-{language or 'zh'}"
            with self.subTest(tag):
                for program in d.programs:
                    program.terminate()
                if screen != tuple(d.screen):
                    d.resize(screen)
                # The panel without the program's icon (a host takes a moment to drop it).
                wait_until(lambda: not new_colour_box(self.first_panel, d.screenshot(),
                                                      d.panel_strip()) or
                           tuple(d.screen) != self.first_panel_size, GUARD,
                           "the icon of the program that ended to go")
                type(self).before = type(self).wait_for_panel()
                type(self).program = d.start_program(language)
                type(self).icon = None
                self.find_icon()
                for button, kind in BUTTON_KINDS.items():
                    if f"{kind}-opens" in self.host_faults:
                        continue
                    box, _ = self.menu_opens(button, f"menu-{tag}-{kind}")
                    self.close_menu(box)
                self.opened_groups_show_all_their_rows(f"submenu-{tag}",
                                                       tallest_only=language is not None)


def take_screen_argument():
    """A "WxH" argument of the command line, taken off it: a session at that size for the
    menus only (ShellTests.menus_only), or None."""
    for argument in sys.argv[1:]:
        if re.fullmatch(r"\d+x\d+", argument):
            sys.argv.remove(argument)
            return tuple(int(n) for n in argument.split("x"))
    return None


def main(tests=None):
    """Runs a shell's tests; exits with SKIPPED when the shell is not installed on a machine
    that is not CI (scripts/setup-debian.sh installs the shells; on CI a missing shell fails).
    With `tests` (the module's ShellTests class), a "WxH" argument makes its session one for
    the menus at that size."""
    screen = take_screen_argument() if tests else None
    if screen:
        tests.screen = screen
        tests.menus_only = True
    unittest.main(verbosity=2)


def require(tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        # scripts/test.sh has just installed every shell: a missing one there is a failure.
        if os.environ.get("CI") or os.environ.get("LUMAPAD_REQUIRE_SHELLS"):
            sys.stderr.write("missing: " + ", ".join(missing) + "\n")
            sys.exit(1)
        sys.stderr.write("skipped: missing " + ", ".join(missing) +
                         " (scripts/setup-debian.sh installs them)\n")
        sys.exit(SKIPPED)
