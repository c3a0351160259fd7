"""What the reliability tests watch while the program runs on the end-to-end desktop
(tests/e2e/desktop.py, used as it is): every process's command line, sampled every 10 ms; the
program's accessible windows; the program's descriptors, threads, resident memory and zombie
children; the sanitizer reports it leaves.
"""
import json
import os
import secrets
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LUMAPAD_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import desktop  # noqa: E402  (the end-to-end harness)

PYTHON = desktop.PYTHON
ATSPI_DUMP = os.path.join(HERE, "atspi_dump.py")
A11Y_EVENTS = os.path.join(SOURCE_DIR, "tests", "e2e", "a11y_events.py")

SECRET_KEYS = ("LUMAPAD_APP_API_TOKEN", "LUMAPAD_MAC_SERVICE_TOKEN", "OPENAI_API_KEY")


def make_secrets():
    """Long random values for the three secret keys of .env: 64 characters of the URL-safe
    alphabet, so a value is never found by chance, and reaches the pairing link unencoded."""
    return {key: secrets.token_urlsafe(48) for key in SECRET_KEYS}


def write_env(repo, values, mode):
    """The demo's .env with these values (and its public URL), with file mode `mode`."""
    path = os.path.join(repo, ".env")
    lines = ["LUMAPAD_PUBLIC_API_URL=https://relay.example.net"]
    lines += [f"{key}={value}" for key, value in values.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, mode)
    return path


def leaks(text, values):
    """The names of the secrets whose value occurs in `text` (str or bytes)."""
    if isinstance(text, bytes):
        return sorted(name for name, value in values.items() if value.encode() in text)
    return sorted(name for name, value in values.items() if value in text)


def strings_in(value):
    """Every string inside a JSON-like value (dicts, lists, D-Bus values), depth first."""
    found = []

    def walk(item):
        if isinstance(item, (str, bytes)):
            found.append(item if isinstance(item, str) else item.decode("utf-8", "replace"))
        elif isinstance(item, dict):
            for key, inner in item.items():
                walk(key)
                walk(inner)
        elif isinstance(item, (list, tuple)):
            for inner in item:
                walk(inner)
        else:
            found.append(str(item))

    walk(value)
    return found


def nodes(tree):
    """Every node of an accessible tree, depth first."""
    yield tree
    for child in tree.get("children", []):
        yield from nodes(child)


# --- command lines ----------------------------------------------------------------------------

class CommandLineSampler(threading.Thread):
    """Reads /proc/<pid>/cmdline of every process every `interval` seconds, in a thread of the
    test, and keeps each command line that holds a secret. A process that lives shorter than
    one interval can slip between two samples; the sampler counts what it saw, so a report can
    say how many command lines it read.

    `canary` is a value that is no secret: `prove_sees()` starts a process with it on its
    command line and waits until the sampler has seen it, which shows that the sampler reads
    other processes' command lines at all."""

    def __init__(self, values, interval=0.01):
        super().__init__(daemon=True)
        self.values = dict(values)
        self.canary = "canary-" + secrets.token_hex(16)
        self.interval = interval
        self.hits = []  # (secret names, pid, the command line with the secrets masked)
        self.canary_seen = threading.Event()
        self.samples = 0
        self.command_lines = set()  # distinct (pid, command line) pairs seen
        self.longest_gap = 0.0
        self._finish = threading.Event()
        self._started_at = None
        self._own = str(os.getpid())

    def run(self):
        self._started_at = time.monotonic()
        last = self._started_at
        while not self._finish.is_set():
            self._sample()
            now = time.monotonic()
            self.longest_gap = max(self.longest_gap, now - last)
            last = now
            self.samples += 1
            self._finish.wait(self.interval)

    def _sample(self):
        try:
            entries = os.listdir("/proc")
        except OSError:
            return
        for entry in entries:
            if not entry.isdigit() or entry == self._own:
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    line = f.read()
            except OSError:
                continue  # ended meanwhile
            if not line:
                continue  # a kernel thread or a zombie
            key = (entry, line)
            if key in self.command_lines:
                continue
            self.command_lines.add(key)
            if self.canary.encode() in line:
                self.canary_seen.set()
            found = leaks(line, self.values)
            if found:
                shown = line.replace(b"\0", b" ").decode("utf-8", "replace")
                for name in found:
                    shown = shown.replace(self.values[name], f"<{name}>")
                self.hits.append((found, int(entry), shown))

    def prove_sees(self, timeout=60):
        child = subprocess.Popen([PYTHON, "-c", "import sys; sys.stdin.read()", self.canary],
                                 stdin=subprocess.PIPE)
        try:
            return self.canary_seen.wait(timeout)
        finally:
            child.stdin.close()
            child.wait(10)

    def stop(self):
        self._finish.set()
        self.join(10)

    def mean_interval(self):
        if not self._started_at or not self.samples:
            return 0.0
        return (time.monotonic() - self._started_at) / self.samples


# --- accessibility ----------------------------------------------------------------------------

class AccessibilityRecorder:
    """A second listener of the desktop's accessibility events (the harness's own listener is
    consumed by its waits), keeping every line it prints: the trees of every window, dialog
    and menu the program showed, as a screen reader received them."""

    def __init__(self, d):
        self.lines = []
        self._process = subprocess.Popen([PYTHON, A11Y_EVENTS], env=d.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL)
        d.processes.append(("a11y-recorder", self._process))
        first = json.loads(desktop.read_line(self._process.stdout, 60, "the second listener"))
        assert first["event"] == "ready", first
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        for line in self._process.stdout:
            self.lines.append(line.decode("utf-8", "replace"))

    def trees(self):
        found = []
        for line in list(self.lines):
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if record.get("tree"):
                found.append(record["tree"])
        return found


def accessible_tree(d, pid):
    """The program's whole accessible tree, read over AT-SPI by atspi_dump.py."""
    result = subprocess.run([PYTHON, ATSPI_DUMP, str(pid)], env=d.env, capture_output=True,
                            timeout=60)
    if result.returncode != 0:
        raise AssertionError("atspi_dump.py: " + result.stderr.decode("utf-8", "replace"))
    return json.loads(result.stdout.decode("utf-8"))


# --- process figures --------------------------------------------------------------------------

def _stat_fields(pid):
    """(state, parent pid, start time) from /proc/<pid>/stat, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text.rsplit(")", 1)[1].split()
    return fields[0], int(fields[1]), int(fields[19])


def zombie_children(pid):
    """(pid, start time) of each child of `pid` that is a zombie."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = _stat_fields(entry)
        if fields and fields[1] == pid and fields[0] == "Z":
            found.append((int(entry), fields[2]))
    return found


def figures(pid):
    """Open descriptors, threads and resident memory (KiB) of `pid`, and its zombie children."""
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return {"time": time.monotonic(), "fds": descriptors, "threads": threads, "rss_kb": rss,
            "zombies": zombie_children(pid)}


# --- sanitizers -------------------------------------------------------------------------------

SANITIZED_FLAG = "--sanitized"
# AddressSanitizer's quarantine of freed blocks, in MB (its default is 256).
QUARANTINE_MB = 16


def program_under_test():
    """Which program the test runs, and whether it was built with AddressSanitizer. An
    AddressSanitizer build registers the tests with the argument --sanitized (its own program is
    then instrumented); any build's test takes such a program from the test's environment
    variable LUMAPAD_SANITIZED_PROGRAM. The argument is taken off sys.argv before unittest
    reads it."""
    sanitized = SANITIZED_FLAG in sys.argv[1:]
    if sanitized:
        sys.argv.remove(SANITIZED_FLAG)
    other = os.environ.get("LUMAPAD_SANITIZED_PROGRAM")
    if other:
        os.environ["LUMAPAD_PROGRAM"] = other
        sanitized = True
    return desktop.program_path(), sanitized


LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(HERE), "lsan.supp")
REPORT_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                  "SUMMARY: UndefinedBehaviorSanitizer")


def sanitizer_environment(folder):
    """Options for a program built with AddressSanitizer: leak check at exit, reports into
    files under `folder` (one per process, asan.<pid> / ubsan.<pid>), Qt's own leaks
    suppressed by function name (lsan.supp says which and why).

    The slow unwinder walks through Qt's libraries, which are built without frame pointers, so
    a report names the functions that allocated and a suppression can name Qt's function
    instead of a whole library. A small quarantine of freed blocks (QUARANTINE_MB instead of
    256 MB) keeps the resident size within that much of its level, so a soak can still tell
    growth from AddressSanitizer holding freed memory back."""
    return {
        "ASAN_OPTIONS": ":".join([
            "detect_leaks=1", "fast_unwind_on_malloc=0", "malloc_context_size=40",
            f"quarantine_size_mb={QUARANTINE_MB}",
            f"log_path={os.path.join(folder, 'asan')}"]),
        "LSAN_OPTIONS": f"suppressions={LSAN_SUPPRESSIONS}:print_suppressions=1",
        "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:"
                         f"log_path={os.path.join(folder, 'ubsan')}",
    }


def sanitizer_reports(folder, also=()):
    """(file, text) of every sanitizer report found in the files under `folder` that the
    sanitizers wrote, and in the extra files `also` (the program's captured output)."""
    found = []
    paths = [os.path.join(folder, name) for name in sorted(os.listdir(folder))
             if name.startswith(("asan.", "ubsan."))] + list(also)
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        if any(marker in text for marker in REPORT_MARKERS):
            found.append((path, text))
    return found


def suppressed_leaks(folder):
    """The "Suppressions used" lines LeakSanitizer printed at exit (count, bytes, pattern)."""
    used = []
    for name in sorted(os.listdir(folder)):
        if not name.startswith("asan."):
            continue
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        inside = False
        for line in lines:
            if "Suppressions used:" in line:
                inside = True
            elif inside and line.strip() and not line.strip().startswith(("count", "---")):
                used.append(line.strip())
    return used
