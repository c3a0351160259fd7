#!/usr/bin/python3
"""What the backend and its local service send cannot take the menu or the memory: the program
on the desktop (D-Bus tray) against a demo backend whose service names its project with line
breaks, a right-to-left override and 900 kB, and whose status command then prints one line of
40 MiB and one of 400 MiB (and fails), each also shown through 查看完整診斷.

Checked: every menu label and the tooltip are one line without bidirectional controls and of a
length a menu shows (the status line 80 characters, the project and thread 34); the diagnostics
window's body is at most 64 K characters and says that the rest was left out; the menu answers
GetLayout while that window is open; the program's peak resident memory stays far below the
size of the output (a sanity bound of 1 GiB: a whole 400 MiB line in memory, as text, is more
than that). The time GetLayout takes and the peak memory are printed as JSON for
docs/reliability.md; no time is asserted.

    LUMAPAD_HOSTILE_REPORT   a file to write the figures to, as JSON
"""
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import watch  # noqa: E402
from watch import desktop  # noqa: E402

PROGRAM, SANITIZED = watch.program_under_test()
wait_until = desktop.wait_until

MARKER = "…（輸出過長，以下省略）"
BIDI_CONTROLS = set(map(chr, list(range(0x202A, 0x202F)) + list(range(0x2066, 0x206A))))
# A title that draws a fake status line of its own, turns what follows it around, and is 900 kB
# (within the runner's 1 MB bound on the answer, which python3's JSON writes in ASCII).
TITLE = "\u202edemo\n🟢 連線狀態：已連線\r\n" + "x" * 900_000
TITLE_SHOWN = "demo 🟢 連線狀態：已連線 " + "x" * 15 + "..."
THREAD = "\u2066會話\u2069\n🟢 第二行\n"
THREAD_SHOWN = "會話 🟢 第二行"
REPORT = os.environ.get("LUMAPAD_HOSTILE_REPORT")
# The longest a status change may take to reach the menu: the next 20-second tick and the
# command, with room for a slow machine.
SHOWN_WITHIN = 120
GET_LAYOUT_CALLS = 20


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def long_body(tree):
    """The text of a result window's scrolling body (a read-only text view)."""
    found = []

    def walk(node):
        if node["role"] == "text" and node.get("text"):
            found.append(node["text"])
        for child in node.get("children", []):
            walk(child)
    walk(tree)
    return "\n".join(found)


class HostileOutputs(desktop.DesktopTestCase):
    figures = {}

    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "hostile-outputs"}

    @classmethod
    def prepare(cls, d):
        cls.sanitizer_folder = tempfile.mkdtemp(prefix="sanitizer-", dir=d.root)
        if SANITIZED:
            d.env.update(watch.sanitizer_environment(cls.sanitizer_folder))
        d.write_projects([{"id": "x", "title": TITLE, "thread_name": THREAD, "selected": True}])
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid, timeout=60)
        cls.exit_status = None

    @classmethod
    def tearDownClass(cls):
        if REPORT:
            with open(REPORT, "w", encoding="utf-8") as f:
                json.dump(cls.figures, f, ensure_ascii=False, indent=1)
        print(json.dumps(cls.figures, ensure_ascii=False))
        super().tearDownClass()

    def status_line(self):
        return self.item.layout()[1]["shown"]

    def assert_one_short_line_each(self, layout):
        for entry in layout:
            label = entry["label"]
            self.assertNotIn("\n", label)
            self.assertNotIn("\r", label)
            self.assertFalse(BIDI_CONTROLS & set(label), label[:100])
            self.assertLess(len(label), 200, label[:100])
        tooltip = self.item.tooltip_title()
        self.assertLess(len(tooltip), 200)
        self.assertFalse(BIDI_CONTROLS & set(tooltip) or "\n" in tooltip, tooltip[:100])

    def timed_layouts(self):
        """Seconds each of a number of GetLayout calls took, one after the other."""
        times = []
        for _ in range(GET_LAYOUT_CALLS):
            started = time.monotonic()
            layout = self.item.layout()
            times.append(time.monotonic() - started)
            self.assertEqual(len(layout), 31)
        return times

    def choose(self, shown):
        entry = wait_until(lambda: next((e for e in self.item.layout()
                                         if e["shown"].startswith(shown) and e["enabled"]),
                                        None), 60, f"the entry 「{shown}」")
        self.desktop.a11y_forget()
        self.item.click(entry["id"])

    def test_1_hostile_project_title(self):
        expected = "同步專案：" + TITLE_SHOWN
        wait_until(lambda: self.item.layout()[7]["shown"] == expected, SHOWN_WITHIN,
                   "the service's title in the menu")
        layout = self.item.layout()
        self.assertEqual(layout[8]["shown"], "同步會話：" + THREAD_SHOWN)
        self.assert_one_short_line_each(layout)
        self.assertTrue(self.item.tooltip_title().endswith(" · " + TITLE_SHOWN))

    def long_line(self, mode, mebibytes):
        d = self.desktop
        d.demo_mode(mode)
        shown = "🟡 連線狀態：" + "L" * 77 + "..."
        wait_until(lambda: self.status_line() == shown, SHOWN_WITHIN,
                   f"the {mebibytes} MiB line in the status line")
        self.assert_one_short_line_each(self.item.layout())
        idle = self.timed_layouts()

        self.choose("查看完整診斷")
        window = d.wait_for_alert(self.program.pid, "目前狀態", timeout=SHOWN_WITHIN)
        body = long_body(window)
        self.assertEqual(body, "L" * 65536 + "\n" + MARKER)
        # The menu answers while the window is open.
        open_window = self.timed_layouts()
        d.dismiss_dialog(self.program.pid)
        type(self).figures[mode] = {
            "status_label_characters": len(self.item.layout()[1]["label"]),
            "window_body_characters": len(body),
            "get_layout_ms_idle": {"median": round(statistics.median(idle) * 1000, 1),
                                   "max": round(max(idle) * 1000, 1)},
            "get_layout_ms_window_open": {"median": round(statistics.median(open_window) * 1000, 1),
                                          "max": round(max(open_window) * 1000, 1)},
            "peak_rss_kb": peak_rss_kb(self.program.pid),
        }

    def test_2_forty_mebibyte_line(self):
        self.long_line("line-40mb", 40)

    def test_3_four_hundred_mebibyte_line(self):
        self.long_line("line-400mb", 400)
        peak = peak_rss_kb(self.program.pid)
        self.assertLess(peak, 1024 * 1024, f"peak resident memory {peak} kB")

    def test_4_quit(self):
        self.desktop.demo_mode("healthy")
        self.choose("退出 Lumapad")
        type(self).exit_status = self.program.wait_exit(60)
        self.assertEqual(self.exit_status, 0)
        if SANITIZED:
            d = self.desktop
            logs = [os.path.join(d.logs, name) for name in os.listdir(d.logs)]
            reports = watch.sanitizer_reports(self.sanitizer_folder, logs)
            self.assertEqual(reports, [], "\n".join(text for _, text in reports)[:20000])


if __name__ == "__main__":
    desktop.main()
