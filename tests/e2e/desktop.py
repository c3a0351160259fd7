"""A real desktop stack for the end-to-end tests, made fresh for each test file.

A Desktop is a virtual X display (Xvfb), a tray host (Debian's trayer for the XEmbed tray, or
our StatusNotifierWatcher for the D-Bus tray), a private session bus with a notification server
(python3-dbusmock's notification_daemon template) and the accessibility bus it starts on demand,
a temporary HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, and a fresh demo backend. Programs
started on it see only these.

Waiting is always on a condition with an upper bound (`wait_until`), never a fixed sleep.
Everything the desktop started is ended by pid when it closes; every process started below it
carries the variable LUMAPAD_E2E_RUN in its environment, so even detached ones (the demo's
service, the accessibility bus) are found and ended by pid.
"""
import json
import os
import queue
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import dbus  # Debian's python3-dbus; main() skips the tests without it
except ImportError:
    dbus = None

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LUMAPAD_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
DEMO_MAKER = os.path.join(SOURCE_DIR, "tests", "fixtures", "demo-backend", "make-demo-backend.sh")
FAKE_INHIBITOR = os.path.join(SOURCE_DIR, "tests", "platform", "linux", "fake_inhibitor.py")
PYTHON = "/usr/bin/python3"
SERVICE_PORT = 8765
RUN_TAG = "LUMAPAD_E2E_RUN"

SCREEN = (1280, 800)

# The fonts every picture of the tests is drawn with (fonts-noto-cjk, fonts-noto-color-emoji of
# the test set), and no other: a machine that has more fonts would otherwise draw another face,
# with other line heights, wherever fontconfig prefers it (a CJK font of its own for zh, DejaVu
# for Latin), and a menu's rows would change with what else is installed.
FONT_FILES = ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
              "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
              "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
SANS, MONO, EMOJI = "Noto Sans CJK TC", "Noto Sans Mono CJK TC", "Noto Color Emoji"

FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>{fonts}</dir>
  <cachedir>{cache}</cachedir>
  <!-- A family that is not here (Cantarell, DejaVu Sans, Noto Sans, Sans) ends in sans-serif,
       as fontconfig's own 49-sansserif.conf does; the generic names then name our fonts. -->
  <match target="pattern">
    <!-- family names compare without case: this is "Monospace" too -->
    <test qual="all" name="family" compare="not_eq"><string>monospace</string></test>
    <test qual="all" name="family" compare="not_eq"><string>sans-serif</string></test>
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
  </match>
  <alias binding="same">
    <family>Mono</family><prefer><family>monospace</family></prefer>
  </alias>
  <alias binding="same">
    <family>sans-serif</family><prefer><family>{sans}</family><family>{emoji}</family></prefer>
  </alias>
  <alias binding="same">
    <family>serif</family><prefer><family>{sans}</family><family>{emoji}</family></prefer>
  </alias>
  <alias binding="same">
    <family>monospace</family><prefer><family>{mono}</family><family>{emoji}</family></prefer>
  </alias>
  <alias binding="same">
    <family>emoji</family><prefer><family>{emoji}</family></prefer>
  </alias>
  <!-- The colour emoji are bitmaps of one size: scaled to the size asked for (fontconfig's
       own 10-scale-bitmap-fonts.conf), or a lamp in a menu is drawn 128 px tall. -->
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name><matrix><name>pixelsizefixupfactor</name><double>0</double>
        <double>0</double><name>pixelsizefixupfactor</name></matrix></times>
    </edit>
    <edit name="size" mode="assign">
      <divide><name>size</name><name>pixelsizefixupfactor</name></divide>
    </edit>
  </match>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
"""


def write_font_config(folder):
    """A fontconfig file naming exactly FONT_FILES (linked into `folder`), with fixed generic
    families and rendering; its path, for FONTCONFIG_FILE. Fails when a font is missing: the
    pictures would be drawn with whatever stands in for it."""
    fonts = os.path.join(folder, "files")
    os.makedirs(fonts, exist_ok=True)
    missing = [path for path in FONT_FILES if not os.path.exists(path)]
    if missing:
        raise AssertionError("missing fonts (scripts/setup-debian.sh installs them): " +
                             ", ".join(missing))
    for path in FONT_FILES:
        os.symlink(path, os.path.join(fonts, os.path.basename(path)))
    conf = os.path.join(folder, "fonts.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write(FONTS_CONF.format(fonts=fonts, cache=os.path.join(folder, "cache"), sans=SANS,
                                  mono=MONO, emoji=EMOJI))
    return conf


def program_path():
    path = os.environ.get("LUMAPAD_PROGRAM")
    if path:
        return path
    for name in sorted(os.listdir(SOURCE_DIR)):
        candidate = os.path.join(SOURCE_DIR, name, "LumapadMenuClient", "LumapadMenuClient")
        if name.startswith("build") and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError("set LUMAPAD_PROGRAM to the built LumapadMenuClient")


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout, what, interval=0.05):
    """Polls `condition` until it returns something true and returns that; fails the test
    with `what` when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"gave up after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def read_line(stream, timeout, what):
    """One line from a child's pipe, within `timeout` seconds."""
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise Timeout(f"gave up after {timeout:g} s waiting for {what}")
    line = stream.readline()
    if not line:
        raise AssertionError(f"{what}: the process closed its output")
    return line.decode() if isinstance(line, bytes) else line


def process_gone(pid):
    """True when `pid` no longer runs (a zombie counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return True
    return state in ("Z", "X")


def parent_pid(pid):
    """The parent of `pid`, or 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return 0


def port_answers(port=SERVICE_PORT):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


NETWORK_LINK = "lumapad0"


def can_change_network():
    """Root in a network namespace of the test's own (tests/fixtures/in-private-namespace.sh)."""
    return os.geteuid() == 0 and os.environ.get("LUMAPAD_PRIVATE_NAMESPACE") == "1"


def plug_in_network(plugged=True):
    """Moves the test's own network namespace between no way out (the loopback only: the
    program reads "網路未連線") and one, as a cable plugged in would ("網路已連線"): a veth
    pair whose one end holds a documentation address (192.0.2.2/24) and the default route.
    Both ends stay in the namespace, so no packet leaves it. A skip where the namespace is not
    the test's own."""
    if not can_change_network():
        raise unittest.SkipTest("changing the network needs root in a namespace of its own")
    if plugged:
        commands = (f"link add {NETWORK_LINK} type veth peer name {NETWORK_LINK}p\n"
                    f"link set {NETWORK_LINK}p up\nlink set {NETWORK_LINK} up\n"
                    f"addr add 192.0.2.2/24 dev {NETWORK_LINK}\nroute add default via 192.0.2.1\n")
    else:
        # Deleting one end deletes the pair, its address and its route.
        commands = f"link del {NETWORK_LINK}\n"
    subprocess.run(["ip", "-force", "-batch", "-"], input=commands, text=True, check=True,
                   capture_output=True)


# --- pixels ---------------------------------------------------------------------------------

class Image:
    """RGB pixels, row by row, as `import` wrote them (PPM)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, blob):
        tokens, position = [], 0
        while len(tokens) < 4:
            match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(blob, position)
            tokens.append(match.group(2))
            position = match.end()
        if tokens[0] != b"P6" or tokens[3] != b"255":
            raise ValueError("not an 8-bit PPM")
        width, height = int(tokens[1]), int(tokens[2])
        start = position + 1
        return cls(width, height, blob[start:start + width * height * 3])

    @classmethod
    def from_argb32(cls, width, height, argb):
        """A StatusNotifierItem pixmap: ARGB32 in network byte order, composed over black."""
        rgb = bytearray()
        for i in range(0, width * height * 4, 4):
            alpha = argb[i]
            rgb += bytes(argb[i + k] * alpha // 255 for k in (1, 2, 3))
        return cls(width, height, bytes(rgb))

    def crop(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        rows = [self.data[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
                for row in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def pixels(self):
        d = self.data
        for i in range(0, len(d), 3):
            yield d[i], d[i + 1], d[i + 2]

    def coloured_fraction(self, min_saturation=0.35, min_value=60):
        """Share of pixels with a clear colour: HSV saturation and value above the limits.
        A desaturated (grey) logo has none; the colour logo has many."""
        total = coloured = 0
        for r, g, b in self.pixels():
            total += 1
            high, low = max(r, g, b), min(r, g, b)
            if high >= min_value and (high - low) / high >= min_saturation:
                coloured += 1
        return coloured / total if total else 0.0

    def distinct_colours(self):
        return len(set(self.pixels()))

    def save_png(self, path):
        ppm = b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data
        subprocess.run(["convert", "ppm:-", "-strip", path], input=ppm, check=True)


# --- the desktop ----------------------------------------------------------------------------

class Program:
    """One run of LumapadMenuClient started by the test."""

    def __init__(self, popen):
        self.popen = popen
        self.pid = popen.pid
        self.started = time.time()  # wall clock, as in the demo's commands.log

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout, what="the program to exit"):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"gave up after {timeout:g} s waiting for {what}") from None

    def terminate(self, timeout=20):
        if self.running():
            self.ended = time.time()
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(5)


class Desktop:
    """See the module comment. Use as a context manager, or call open() and close()."""

    def __init__(self, tray="xembed", accessibility=True, notifications=True, name="e2e",
                 tray_width=None, inhibitor=False, repo=None, hold_services=(),
                 notification_capabilities=None, activatable=True):
        if tray not in ("xembed", "dbus", None):
            raise ValueError(tray)
        # inhibitor: a GNOME session manager that grants both keep-awake holds.
        # repo: a backend repository to use instead of a fresh demo backend.
        # hold_services: keep-awake services as "kind:behaviour" (kinds screensaver, gnome,
        # powermanagement; behaviours those of fake_inhibitor.py, e.g. "gnome:silent").
        self.inhibitor, self.given_repo = inhibitor, repo
        self.hold_services = list(hold_services)
        self.tray_width = tray_width  # XEmbed panel width in pixels; None: as wide as its icons
        self.tray, self.accessibility = tray, accessibility
        self.notification_server = notifications
        # The notification server's GetCapabilities answer, as one string of words; None: the
        # dbusmock template's own (which has no "actions").
        self.notification_capabilities = notification_capabilities
        # activatable False: the session bus starts no service but the accessibility bus (this
        # machine's notification servers would otherwise answer where none runs).
        self.activatable = activatable
        self.name = name
        self.processes = []  # (what, Popen), ended in reverse order
        self.programs = []
        self.a11y_lines = queue.Queue()
        self.a11y_seen = []
        self._bus = None

    # lifecycle

    def __enter__(self):
        try:
            self.open()
        except BaseException:
            self.close(dump_logs=True)
            raise
        return self

    def __exit__(self, kind, value, trace):
        self.close(dump_logs=kind is not None)

    def open(self):
        self.root = tempfile.mkdtemp(prefix=f"lumapad-{self.name}-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        self.logs = os.path.join(self.root, "logs")
        for folder in (self.home, self.config, self.runtime, self.logs):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        # The sanitizers' settings pass through, so a sanitizer build of the program reports
        # (and suppresses) as the test run says.
        base = {key: value for key, value in os.environ.items()
                if key in ("PATH", "LANG", "TERM", "USER", "LOGNAME", "SHELL", "ASAN_OPTIONS",
                           "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")}
        self.env = dict(base, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_RUNTIME_DIR=self.runtime,
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), LC_ALL="C.UTF-8",
                        # GTK programs (trayer) stay off the accessibility bus; the program
                        # under test is on it.
                        NO_AT_BRIDGE="1", **{RUN_TAG: self.root})
        self.env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        self.env["FONTCONFIG_FILE"] = write_font_config(os.path.join(self.root, "fonts"))
        self._start_display()
        self._start_bus()
        if self.notification_server:
            self._start_notification_server()
        if self.inhibitor:
            self._spawn("inhibitor", [PYTHON, "-m", "dbusmock", "--template", FAKE_INHIBITOR],
                        env=dict(self.env, LUMAPAD_FAKE_INHIBITOR="gnome"))
            wait_until(lambda: self.name_has_owner("org.gnome.SessionManager"), 60,
                       "the session manager on the bus")
        for spec in self.hold_services:
            self.start_hold_service(spec)
        if self.accessibility:
            self._start_accessibility_listener()
        if self.tray == "xembed":
            self._start_trayer()
        elif self.tray == "dbus":
            self._start_watcher()
        if self.given_repo:
            self.repo = self.given_repo
        else:
            self.repo = os.path.join(self.root, "demo")
            subprocess.run([DEMO_MAKER, self.repo], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)

    def close(self, dump_logs=False):
        if dump_logs:
            self.dump_logs()
        for program in self.programs:
            program.terminate()
        # Instances the test did not start itself (a restart's successor) end the same way.
        if getattr(self, "root", None):
            others = self.program_pids()
            for pid in others:
                os.kill(pid, signal.SIGTERM)
            try:
                wait_until(lambda: all(process_gone(pid) for pid in others), 20,
                           "the remaining instances to end")
            except Timeout:
                pass
        for what, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
            if process.stdout:
                process.stdout.close()
        self._sweep()
        if getattr(self, "root", None):
            shutil.rmtree(self.root, ignore_errors=True)

    def _sweep(self):
        """Ends by pid whatever still runs with this desktop's tag in its environment: the
        demo's detached service, the accessibility bus, a program the test left running."""
        if not getattr(self, "root", None):
            return
        for pid in self.tagged_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def tagged_pids(self, exe=None):
        marker = f"{RUN_TAG}={self.root}".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                if exe and os.readlink(f"/proc/{entry}/exe") != exe:
                    continue
            except OSError:
                continue
            if not process_gone(int(entry)):
                found.append(int(entry))
        return found

    def instances_of(self, exe):
        """The running instances of the program `exe` on this desktop: its processes less their
        children that have not yet replaced themselves with what they run (a command being
        spawned, the first fork of a restart), which show the program as their executable for
        as long as that takes."""
        pids = self.tagged_pids(exe=exe)
        return sorted(pid for pid in pids if parent_pid(pid) not in pids)

    def dump_logs(self):
        logs = getattr(self, "logs", None)
        if not logs or not os.path.isdir(logs):
            return
        for name in sorted(os.listdir(logs)):
            with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
                text = f.read()[-4000:]
            if text.strip():
                sys.stderr.write(f"----- {name} -----\n{text}\n")
        commands = os.path.join(getattr(self, "repo", ""), ".demo", "commands.log")
        if os.path.exists(commands):
            with open(commands, encoding="utf-8") as f:
                sys.stderr.write(f"----- demo commands.log -----\n{f.read()[-4000:]}\n")
            # What the test knows of the service's stops: which instances it ran and when they
            # ended. A stop no instance's end or menu command explains came from elsewhere.
            sys.stderr.write("----- the test's program instances (wall clock) -----\n")
            for program in self.programs:
                ended = getattr(program, "ended", None)
                code = program.popen.poll()
                sys.stderr.write(f"pid {program.pid}: started {program.started:.3f}, " +
                                 (f"ended by the test {ended:.3f}" if ended else
                                  "running" if code is None else f"ended ({code})") + "\n")
            sys.stderr.write("(The program's quit and 手動停止連線 stop the service; so would a "
                             "stop script run elsewhere on this machine, whose pkill reaches "
                             "every PID namespace.)\n")

    def _spawn(self, what, argv, stdout=None, env=None, **kwargs):
        """Starts a helper with its output (or, when the caller reads stdout, its errors) in
        logs/<what>.log."""
        with open(os.path.join(self.logs, f"{what}.log"), "ab") as log:
            if stdout is None:
                kwargs.update(stdout=log, stderr=subprocess.STDOUT)
            else:
                kwargs.update(stdout=stdout, stderr=log)
            process = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                       **kwargs)
        self.processes.append((what, process))
        return process

    def _start_display(self):
        # -displayfd: Xvfb takes the first free display number itself and writes it to the
        # pipe, so tests on one machine never race for a number. Xvfb servers starting at the
        # same moment can still trip over each other's compiled keymap in /tmp ("XKB: Failed to
        # compile keymap"); such a server exits at once, and another one is started.
        for attempt in range(5):
            reader, writer = os.pipe()
            try:
                process = self._spawn("xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                               f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp",
                                               "-noreset"], pass_fds=(writer,))
            finally:
                os.close(writer)
            try:
                with os.fdopen(reader, "rb", buffering=0) as stream:
                    number = read_line(stream, 60, "Xvfb to choose a display").strip()
                break
            except AssertionError:
                process.wait(10)
                self.processes.remove(("xvfb", process))
                if attempt == 4:
                    raise
        self.display = f":{int(number)}"
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        config = ["--session"]
        if not self.activatable:
            services = os.path.join(self.root, "bus-services")
            os.makedirs(services)
            shutil.copy("/usr/share/dbus-1/services/org.a11y.Bus.service", services)
            path = os.path.join(self.root, "bus.conf")
            with open(path, "w") as conf:
                conf.write(f"<busconfig><type>session</type><listen>unix:tmpdir={self.root}"
                           f"</listen><auth>EXTERNAL</auth><servicedir>{services}</servicedir>"
                           "<policy context='default'><allow send_destination='*' "
                           "eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/>"
                           "</policy></busconfig>\n")
            config = [f"--config-file={path}"]
        bus = self._spawn("session-bus", ["dbus-daemon", *config, "--nofork",
                                          "--print-address=1"], stdout=subprocess.PIPE)
        self.bus_address = read_line(bus.stdout, 60, "the session bus address").strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def bus(self):
        """This desktop's session bus, for the test's own calls (no main loop: calls only)."""
        if self._bus is None:
                self._bus = dbus.bus.BusConnection(self.bus_address)
        return self._bus

    def name_has_owner(self, name):
        return bool(self.bus().name_has_owner(name))

    HOLD_SERVICES = {
        "screensaver": ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"),
        "gnome": ("org.gnome.SessionManager", "/org/gnome/SessionManager"),
        "powermanagement": ("org.freedesktop.PowerManagement",
                            "/org/freedesktop/PowerManagement/Inhibit"),
    }

    def start_hold_service(self, spec):
        """A keep-awake service (fake_inhibitor.py) on the session bus, "kind[:behaviour]"."""
        kind, _, behaviour = spec.partition(":")
        argv = [PYTHON, "-m", "dbusmock", "--template", FAKE_INHIBITOR]
        if behaviour:
            argv += ["--parameters", json.dumps({"behaviour": behaviour})]
        self._spawn(f"hold-{kind}", argv, env=dict(self.env, LUMAPAD_FAKE_INHIBITOR=kind))
        name = self.HOLD_SERVICES[kind][0]
        wait_until(lambda: self.name_has_owner(name), 60, f"{name} on the bus")

    def hold_service_call(self, kind, method):
        """Asked, Granted or Holds of a keep-awake service started by start_hold_service."""
        name, path = self.HOLD_SERVICES[kind]
        mock = self.bus().get_object(name, path, introspect=False)
        return mock.get_dbus_method(method, "org.freedesktop.DBus.Mock")()

    def _start_notification_server(self):
        argv = [PYTHON, "-m", "dbusmock", "--template", "notification_daemon"]
        if self.notification_capabilities is not None:
            argv += ["--parameters",
                     json.dumps({"capabilities": self.notification_capabilities})]
        self._spawn("notifications", argv)
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), 60,
                   "the notification server on the bus")

    def _start_accessibility_listener(self):
        listener = self._spawn("a11y-events", [PYTHON, os.path.join(HERE, "a11y_events.py")],
                               stdout=subprocess.PIPE)
        first = json.loads(read_line(listener.stdout, 60, "the accessibility listener"))
        assert first["event"] == "ready", first

        def pump():
            for line in listener.stdout:
                try:
                    self.a11y_lines.put(json.loads(line))
                except ValueError:
                    pass

        threading.Thread(target=pump, daemon=True).start()

    def _start_trayer(self):
        width = (["--widthtype", "pixel", "--width", str(self.tray_width)] if self.tray_width
                 else ["--widthtype", "request"])
        trayer = self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right", *width,
                                        "--height", "28", "--transparent", "false",
                                        "--tint", "0x303030", "--SetDockType", "true"])
        wait_until(lambda: self.windows(pid=trayer.pid), 60, "the trayer panel")
        self.trayer = trayer

    def _start_watcher(self, broken=None):
        argv = [PYTHON, os.path.join(HERE, "sni_watcher.py")]
        if broken:
            argv += ["--broken", broken]
        watcher = self._spawn("sni-watcher", argv, stdout=subprocess.PIPE)
        read_line(watcher.stdout, 60, "the StatusNotifierWatcher")
        return watcher

    def start_watcher(self, broken=None):
        """A StatusNotifierWatcher that comes after the program, as a panel started later
        does; stop it with stop_watcher(). `broken`: "silent" (it answers nothing) or "errors"
        (it answers with errors), until mend_watcher()."""
        return self._start_watcher(broken)

    def mend_watcher(self, watcher):
        """Mends a broken watcher and returns once it answers again: the signal is handled in
        the watcher's own loop, and a call that reaches it before then is never answered."""
        watcher.send_signal(signal.SIGUSR1)
        proxy = self.bus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")

        def answers():
            try:
                proxy.Get("org.kde.StatusNotifierWatcher", "ProtocolVersion",
                          dbus_interface="org.freedesktop.DBus.Properties", timeout=1)
                return True
            except dbus.exceptions.DBusException:
                return False
        wait_until(answers, 60, "the mended watcher to answer")

    def stop_watcher(self, watcher):
        watcher.terminate()
        watcher.wait(60)
        wait_until(lambda: not self.name_has_owner("org.kde.StatusNotifierWatcher"), 60,
                   "the watcher to leave the bus")

    # the program

    def start_program(self, argv=None, repo=True, cwd=None, without=()):
        """Starts the program on this desktop against the demo backend, as a login session
        would: no arguments, the repository in LUMAPAD_REPO_PATH. `argv`: another command that
        starts it (a desktop entry's Exec); `repo` False: without the variable; `cwd`: the
        working folder (default the test's own); `without` names variables of the desktop's
        environment that this start does not get (as from ssh or cron)."""
        env = dict(self.env, LUMAPAD_REPO_PATH=self.repo, QT_QPA_PLATFORM="xcb")
        if not repo:
            del env["LUMAPAD_REPO_PATH"]
        for name in without:
            env.pop(name, None)
        env.pop("NO_AT_BRIDGE", None)
        if self.accessibility:
            # Qt's AT-SPI bridge otherwise waits for the desktop to say that an assistive
            # technology is on (org.a11y.Status), as a desktop does when a screen reader runs.
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        log_path = os.path.join(self.logs, f"program-{len(self.programs) + 1}.log")
        with open(log_path, "ab") as log:
            popen = subprocess.Popen(argv or [program_path()], env=env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT)
        program = Program(popen)
        self.programs.append(program)
        return program

    def program_pids(self):
        """Every running process of the program on this desktop, however it was started."""
        return self.instances_of(os.path.realpath(program_path()))

    def store_preferences(self, **values):
        """Writes the program's preference file as the program itself stores it."""
        folder = os.path.join(self.config, "Lumapad")
        os.makedirs(folder, exist_ok=True)
        lines = ["[General]"] + [f"{key}={'true' if v is True else 'false' if v is False else v}"
                                 for key, v in values.items()]
        with open(os.path.join(folder, "LumapadMenuClient.conf"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    # the demo backend

    def demo_mode(self, word):
        subprocess.run([os.path.join(self.repo, "demo-mode"), word], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def demo_file(self, name):
        return os.path.join(self.repo, ".demo", name)

    def write_projects(self, projects):
        with open(self.demo_file("projects.json"), "w", encoding="utf-8") as f:
            json.dump({"projects": projects}, f, ensure_ascii=False)

    def commands(self):
        """commands.log as (timestamp, program, event, rest, caller) tuples, in file order;
        caller is the pid of the program that ran a client command (0 for service lines)."""
        try:
            with open(self.demo_file("commands.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        entries = []
        for line in lines:
            parts = line.split(" ")
            if len(parts) >= 3:
                caller = 0
                if len(parts) > 3 and parts[-1].startswith("by="):
                    caller = int(parts.pop()[3:])
                entries.append((float(parts[0]), parts[1], parts[2], " ".join(parts[3:]),
                                caller))
        return entries

    def service_pid(self):
        try:
            with open(self.demo_file("service.pid")) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def service_running(self):
        pid = self.service_pid()
        return (pid is not None and not process_gone(pid)) or port_answers()

    # X

    def x(self, *argv, check=True):
        result = subprocess.run(list(argv), env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def windows(self, pid, visible=True):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
               ["--pid", str(pid)]
        return [int(w) for w in self.x(*argv, check=False).split()]

    def window_info(self, window):
        """Geometry and kind of an X window: override-redirect (a popup menu), embedded in
        another window (the docked tray icon), a dialog."""
        text = self.x("xwininfo", "-id", str(window), check=False)
        if not text:
            return None
        def number(label):
            match = re.search(rf"{label}:\s+(-?\d+)", text)
            return int(match.group(1)) if match else 0
        tree = self.x("xwininfo", "-id", str(window), "-tree", check=False)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", tree)
        props = self.x("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR",
                       check=False)
        return {
            "id": window,
            "x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
            "width": number("Width"), "height": number("Height"),
            "viewable": "IsViewable" in text,
            "override_redirect": "Override Redirect State: yes" in text,
            "embedded": bool(parent and root and parent.group(1) != root.group(1)),
            "dialog": "_NET_WM_WINDOW_TYPE_DIALOG" in props,
            "transient": "WM_TRANSIENT_FOR(WINDOW)" in props,
        }

    def visible_windows(self, pid):
        infos = [self.window_info(w) for w in self.windows(pid)]
        return [info for info in infos if info and info["viewable"]]

    def screenshot(self):
        blob = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, check=True).stdout
        return Image.from_ppm(blob)

    def click(self, x, y, button=1):
        self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.x("xdotool", "key", *keys)

    def dialogs(self, pid):
        return [w for w in self.visible_windows(pid) if w["dialog"] or w["transient"]]

    def dismiss_dialog(self, pid, window=None, key="Return"):
        """Closes a result window the way a user does: focus it and press Return (its one
        button is the default button)."""
        if window is None:
            window = wait_until(lambda: self.dialogs(pid), 60, "a dialog of the program")[-1]
        self.x("xdotool", "windowfocus", "--sync", str(window["id"]))
        self.key(key)
        wait_until(lambda: all(w["id"] != window["id"] for w in self.visible_windows(pid)), 60,
                   "the dialog to close")

    # accessibility

    def a11y_wait(self, predicate, timeout, what):
        """The first accessibility event from now on (or one seen before and not yet taken)
        that `predicate` accepts."""
        for record in self.a11y_seen:
            if predicate(record):
                self.a11y_seen.remove(record)
                return record
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Timeout(f"gave up after {timeout:g} s waiting for {what}")
            try:
                record = self.a11y_lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if predicate(record):
                return record
            self.a11y_seen.append(record)

    def a11y_forget(self):
        """Drops the events seen so far, so that the next wait sees only new ones."""
        while True:
            try:
                self.a11y_lines.get_nowait()
            except queue.Empty:
                break
        self.a11y_seen.clear()

    def wait_for_alert(self, pid, title, timeout=60):
        """The result window with this headline, as its accessible tree; its body text is
        `alert_body()` of it."""
        def is_alert(record):
            tree = record.get("tree")
            return (record.get("pid") == pid and tree and tree["role"] in ("alert", "dialog")
                    and title in texts_of(tree))
        return self.a11y_wait(is_alert, timeout, f"the window 「{title}」")["tree"]

    # the D-Bus tray

    def tray_items(self):
        """The StatusNotifierItems the watcher lists, as (bus name, object path)."""
        watcher = self.bus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        entries = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                              dbus_interface="org.freedesktop.DBus.Properties")
        items = []
        for entry in entries:
            name, _, path = str(entry).partition("/")
            items.append((name, "/" + path))
        return items

    def watcher_events(self):
        """Registrations and items gone, as sni_watcher.py logs them: (time, event, entry,
        number of items listed after it)."""
        watcher = self.bus().get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                        introspect=False)
        return [(float(at), str(event), str(entry), int(count)) for at, event, entry, count in
                watcher.Events(dbus_interface="org.lumapad.WatcherLog")]

    def bus_pid(self, name):
        """The process that owns a bus name."""
        daemon = self.bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       introspect=False)
        return int(daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))

    def tray_item_of(self, pid, timeout=60):
        def find():
            for name, path in self.tray_items():
                try:
                    if self.bus_pid(name) == pid:
                        return StatusNotifierItem(self, name, path)
                except Exception:  # noqa: BLE001 - the owner went away meanwhile
                    continue
            return None
        return wait_until(find, timeout, f"a tray item of process {pid}")

    # notifications

    def notifications(self):
        """(title, body) of every Notify call the notification server received."""
        return [(n["title"], n["body"]) for n in self.notification_calls()]

    def notification_calls(self):
        """Every Notify call the notification server received, in order, as a dict: its id
        (the server numbers new notifications 1, 2, … in the order of the calls, so the id is
        right only while clear_notifications() was never called), title, body, actions (the
        key, label, key, label … list as sent), icon and hints."""
        mock = self.bus().get_object("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications")
        calls = mock.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
        notify = [args for _, method, args in calls if method == "Notify"]
        return [{"id": number, "title": str(args[3]), "body": str(args[4]),
                 "actions": [str(a) for a in args[5]], "icon": str(args[2]),
                 "hints": {str(k): v for k, v in args[6].items()}}
                for number, args in enumerate(notify, start=1)]

    def invoke_notification_action(self, notification_id, key):
        """The notification server says the user clicked the button `key` of a notification,
        as a server does: ActionInvoked from the owner of org.freedesktop.Notifications."""
        mock = self.bus().get_object("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications")
        mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                        [dbus.UInt32(notification_id), key],
                        dbus_interface="org.freedesktop.DBus.Mock")

    def clear_notifications(self):
        mock = self.bus().get_object("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications")
        mock.ClearCalls(dbus_interface="org.freedesktop.DBus.Mock")


def texts_of(tree):
    """Every name and text in an accessible tree, depth first."""
    found = []
    def walk(node):
        for key in ("name", "text"):
            if node.get(key):
                found.append(node[key])
        for child in node.get("children", []):
            walk(child)
    walk(tree)
    return found


def alert_body(tree):
    """The informative text of a result window: its labels other than the headline (the
    window's accessible name)."""
    labels = []
    def walk(node):
        if node["role"] == "label" and node.get("name") and node["name"] != tree["name"]:
            labels.append(node["name"])
        for child in node.get("children", []):
            walk(child)
    walk(tree)
    return "\n".join(labels)


def host_rendering(label):
    """A dbusmenu label as the tray host shows it: '_' marks the next character as the
    mnemonic and is not shown, "__" is one '_'."""
    shown, i = [], 0
    while i < len(label):
        if label[i] == "_" and i + 1 < len(label):
            shown.append(label[i + 1])
            i += 2
        elif label[i] == "_":
            i += 1
        else:
            shown.append(label[i])
            i += 1
    return "".join(shown)


class StatusNotifierItem:
    """The program's tray item on the D-Bus tray, read and clicked as a host does."""

    ITEM = "org.kde.StatusNotifierItem"
    MENU = "com.canonical.dbusmenu"

    def __init__(self, desktop, name, path):
        self.desktop, self.name, self.path = desktop, name, path
        self.object = desktop.bus().get_object(name, path, introspect=False)

    def property(self, key):
        return self.object.Get(self.ITEM, key, dbus_interface="org.freedesktop.DBus.Properties")

    def tooltip_title(self):
        return str(self.property("ToolTip")[2])

    def icon(self):
        """The largest IconPixmap as an Image."""
        pixmaps = sorted(self.property("IconPixmap"), key=lambda p: int(p[0]) * int(p[1]))
        if not pixmaps:
            return None
        width, height, data = pixmaps[-1]
        return Image.from_argb32(int(width), int(height), bytes(data))

    def menu(self):
        path = self.property("Menu")
        return self.desktop.bus().get_object(self.name, path, introspect=False)

    def layout(self):
        """The menu's items as dicts, in menu order, a folded group's entries right after its
        heading (the menu folds into submenus where it would not fit the screen): id, type,
        label (as sent), shown (as a host renders it), enabled, toggle_type, toggle_state,
        shortcut, and submenu (the entry opens its group's submenu)."""
        _, (root_id, _, children) = self.menu().GetLayout(0, -1, [], dbus_interface=self.MENU,
                                                             signature="iias")
        items = []
        def walk(nodes):
            for item_id, props, sub in nodes:
                props = {str(k): v for k, v in props.items()}
                label = str(props.get("label", ""))
                items.append({
                    "id": int(item_id),
                    "type": str(props.get("type", "standard")),
                    "label": label,
                    "shown": host_rendering(label),
                    "enabled": bool(props.get("enabled", True)),
                    "visible": bool(props.get("visible", True)),
                    "toggle_type": str(props.get("toggle-type", "")),
                    "toggle_state": int(props.get("toggle-state", -1)),
                    "shortcut": [[str(k) for k in combo] for combo in props.get("shortcut", [])],
                    "submenu": bool(sub),
                })
                walk(sub)
        walk(children)
        return items

    def item(self, shown, layout=None):
        for entry in layout or self.layout():
            if entry["shown"] == shown:
                return entry
        raise AssertionError(f"no menu item 「{shown}」")

    def activate(self, x, y):
        """Activate(x, y) on the item, as a host sends it for a click it does not handle."""
        self.object.Activate(dbus.Int32(x), dbus.Int32(y), dbus_interface=self.ITEM)

    def click(self, item_id):
        """Event(id, "clicked"), as a host sends it. The reply is not awaited: an action that
        opens a modal window answers only once the window is closed."""
        self.menu().Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1),
                          dbus.UInt32(0), dbus_interface=self.MENU, signature="isvu",
                          ignore_reply=True)


class DesktopTestCase(unittest.TestCase):
    """Test cases sharing one Desktop and one scene on it (`desktop_options`, `prepare`), run
    in the order of their names; the desktop's logs are printed when one of them fails."""

    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.failed = False
        cls.desktop = Desktop(**cls.desktop_options())
        try:
            cls.desktop.open()
            cls.prepare(cls.desktop)
        except BaseException:
            cls.desktop.close(dump_logs=True)
            cls.desktop = None
            raise

    @classmethod
    def desktop_options(cls):
        """Keyword arguments of the Desktop."""
        return {}

    @classmethod
    def prepare(cls, desktop):
        """Sets the scene on the open desktop: demo files, the program."""

    @classmethod
    def tearDownClass(cls):
        if cls.desktop:
            cls.desktop.close(dump_logs=cls.failed)

    def run(self, result=None):
        result = super().run(result)
        if result and (result.failures or result.errors):
            type(self).failed = True
        return result


TOOLS = ["Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import", "convert", "dbus-daemon"]
MODULES = ["dbus", "gi", "dbusmock", "pyatspi"]
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def missing_requirements():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    for module in MODULES:
        probe = subprocess.run([PYTHON, "-c", f"import {module}"], capture_output=True)
        if probe.returncode != 0:
            missing.append(f"python3 module {module}")
    return missing


def adopt_orphans():
    """Makes this process the subreaper of everything it starts (prctl PR_SET_CHILD_SUBREAPER):
    an instance started by a restart, double-forked and so an orphan, becomes this process's
    child instead of init's, and its end can be waited for. False where the kernel refuses."""
    import ctypes
    pr_set_child_subreaper = 36  # <linux/prctl.h>
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) == 0


def wait_for_exit(pid):
    """The exit status of `pid` once it has ended, or None for a process that is not our child
    (then it is only watched until it is gone)."""
    try:
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    except ChildProcessError:
        while not process_gone(pid):
            time.sleep(0.2)
        return None


def is_locale_variable(name):
    """LANGUAGE, LANG and the LC_ variables: the language and conventions a program follows."""
    return name in ("LANGUAGE", "LANG") or name.startswith("LC_")


def serve(repo):
    """A virtual desktop for a person to try the program on (scripts/run-demo.sh --virtual):
    Xvfb with trayer at its top right and a session bus with a notification server. Runs the
    program against `repo` for as long as an instance of it runs: "重新啟動菜單欄" starts a new
    instance and quits the old one, and the desktop stays for the new one. A signal to this
    process (Ctrl+C, a logout) quits every instance normally first, which stops the backend.
    The exit status is the last instance's."""
    missing = [tool for tool in ("Xvfb", "trayer", "dbus-daemon", "xdotool", "xwininfo")
               if not shutil.which(tool)]
    if dbus is None:
        missing.append("python3 module dbus")
    if missing:
        sys.exit("run-demo: missing " + ", ".join(missing) +
                 " (scripts/setup-debian.sh run virtual)")
    adopt_orphans()
    with Desktop(accessibility=False, name="demo", repo=repo) as d:
        # The caller's home folders (run-demo.sh gives the demo its own) and language, in place
        # of the test desktop's.
        homes = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME")
        def callers(key):
            return key in homes or is_locale_variable(key)
        d.env = {key: value for key, value in d.env.items() if not callers(key)}
        d.env.update({key: value for key, value in os.environ.items() if callers(key)})
        d.env.setdefault("HOME", os.path.expanduser("~"))

        def stop(number, frame):
            for pid in d.program_pids():
                os.kill(pid, signal.SIGTERM)

        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, stop)
        program = d.start_program()
        x, y = SCREEN[0] - 14, 14
        # ImageMagick belongs to the test command's packages, not to the demo's.
        see = "" if shutil.which("import") else "apt-get install imagemagick, then "
        print(f"Virtual display {d.display} with a tray at its top right.\n"
              f"  see it:   {see}DISPLAY={d.display} import -window root /tmp/lumapad-screen.png\n"
              f"  click it: DISPLAY={d.display} xdotool mousemove {x} {y} click 1\n"
              f"  its log:  {d.logs}/program-1.log", flush=True)
        d.programs.remove(program)  # ended by the loop below, not by close()
        status, pid, seen = None, program.pid, set()
        while pid:
            if pid not in seen:
                seen.add(pid)
                announce_icon(d, pid, "The icon is in the tray." if len(seen) == 1 else
                              "Restarted: the new instance's icon is in the tray.")
            ended = wait_for_exit(pid)
            status = status if ended is None else ended
            # A restart's instance is already running when the old one ends.
            pid = next(iter(d.program_pids()), None)
        print("The program has quit; the virtual display closes.", flush=True)
    return status or 0


def announce_icon(d, pid, text):
    """Prints `text` once the instance `pid` has its icon docked in the tray, or a hint when it
    has none after a minute (or has ended)."""
    def docked():
        if process_gone(pid):
            return "gone"
        return any(w["embedded"] for w in d.visible_windows(pid))
    try:
        if wait_until(docked, 60, "the icon in the tray", interval=0.1) != "gone":
            print(text, flush=True)
    except Timeout:
        print(f"No icon in the tray after 60 s; the program's log is in {d.logs}.", flush=True)


def main():
    """Runs the test file's cases; exits with SKIPPED when the desktop stack is not installed
    (scripts/setup-debian.sh installs it)."""
    missing = missing_requirements()
    if missing:
        sys.stderr.write("skipped: the desktop stack is incomplete, missing " +
                         ", ".join(missing) + "\n")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--serve"] and len(sys.argv) == 3:
        sys.exit(serve(os.path.abspath(sys.argv[2])))
    sys.exit("usage: desktop.py --serve <backend repository>")
