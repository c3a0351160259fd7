#!/usr/bin/python3
"""The program left running on the desktop against the demo backend while the backend's status
answer changes every period (healthy, fail-service, exit-nonzero, slow, healthy, ...), with a
result window opened and closed in each period. Every second the test samples the program's
open descriptors, threads, resident memory and zombie children; at the end the program quits
through its menu.

Nothing stuck: every period's answer reaches the menu. Nothing leaked: descriptors and threads
end where they started, resident memory does not grow, no child stays a zombie, the program
exits normally; an AddressSanitizer build's program (argument --sanitized, or the test's
environment variable LUMAPAD_SANITIZED_PROGRAM) leaves no LeakSanitizer report at that exit.

    LUMAPAD_SOAK_MINUTES    length of the run (default 3; scripts/soak.sh runs 30)
    LUMAPAD_SOAK_PERIOD     seconds between status changes (default 60 from 10 minutes on,
                            else 30: at least one 20-second refresh, or a 12-second time-out,
                            lands in every period)
    LUMAPAD_SOAK_REPORT     a file to write the figures to, as JSON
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

MINUTES = float(os.environ.get("LUMAPAD_SOAK_MINUTES") or 3)
PERIOD = float(os.environ.get("LUMAPAD_SOAK_PERIOD") or (60 if MINUTES >= 10 else 30))
REPORT = os.environ.get("LUMAPAD_SOAK_REPORT")
SAMPLE_INTERVAL = 1.0

# How each status answer reads in the menu's status line.
MODES = [
    ("healthy", lambda line: line == "🟢 連線狀態：已連線"),
    ("fail-service", lambda line: line == "🔴 連線狀態：異常"),
    ("exit-nonzero", lambda line: line.startswith("🟡") and "結束碼 3" in line),
    ("slow", lambda line: line.startswith("🟡") and "逾時" in line),
]
# The longest an answer may take to reach the menu: the next 20-second tick, a diagnostics
# command queued before it (12 s in the slow mode) and the status command's own 12-second
# time-out, with room for a slow machine.
SHOWN_WITHIN = 90

# Slack at the end of the run, as the least value of the first and of the last third (the
# least value is the idle level: no command in flight, no window open).
# - descriptors: 2. Some are opened once, lazily, by the first use of a path that the first
#   third may not have taken (the slow mode's time-out hands its leftovers to the reaper
#   thread only in its period); a descriptor lost per command would add one per refresh, 9 in
#   the short run and 90 in the long one.
# - threads: 1, for a pool thread Qt starts on first use and keeps; a thread lost per command
#   grows like the descriptors.
FD_SLACK = 2
THREAD_SLACK = 1
# Resident memory: the mean of the last third may exceed the mean of the second third by 3 %
# and 4 MiB. Freed memory is not always returned to the system (glibc arenas of the worker
# threads), so the resident size wobbles by a few MB around a level that it reaches in the
# first minutes. Under AddressSanitizer the quarantine of freed blocks adds its own size: the
# blocks it holds stay resident, and where in its cycle a third ends moves that third's mean
# by up to that much. A leak of a few kB per refresh is LeakSanitizer's to find; this bounds
# growth of memory that is still referenced (a list that is never cleared).
RSS_RATIO = 0.03
RSS_SLACK_KB = 4 * 1024 + (watch.QUARANTINE_MB * 1024 if SANITIZED else 0)


class Soak(desktop.DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "soak"}

    @classmethod
    def prepare(cls, d):
        cls.sanitizer_folder = tempfile.mkdtemp(prefix="sanitizer-", dir=d.root)
        if SANITIZED:
            d.env.update(watch.sanitizer_environment(cls.sanitizer_folder))
        cls.samples = []
        cls.phases = []  # (mode, seconds until the menu showed it)
        cls.zombies_seen = 0
        cls.stuck_zombies = []
        cls.exit_status = None
        cls.windows = 0
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid, timeout=60)

    def status_line(self):
        return self.item.layout()[1]["shown"]

    def sample(self):
        figures = watch.figures(self.program.pid)
        previous = self.samples[-1]["zombies"] if self.samples else []
        if figures["zombies"]:
            type(self).zombies_seen += 1
        # A child is a zombie for the moment between its exit and the runner's wait; one that
        # is still there a second later was never waited for.
        type(self).stuck_zombies += [z for z in figures["zombies"] if z in previous]
        self.samples.append(figures)

    def run_until(self, moment, condition=None, what=None):
        """Samples every second until `moment`; with a condition, returns the seconds it took
        to hold (checked every 0.1 s), failing when it does not hold within SHOWN_WITHIN."""
        started = time.monotonic()
        next_sample = started
        held = None
        while True:
            now = time.monotonic()
            if now >= next_sample:
                self.sample()
                next_sample += SAMPLE_INTERVAL
            if condition is not None and held is None and condition():
                held = now - started
            if held is None and condition is not None and now - started > SHOWN_WITHIN:
                raise desktop.Timeout(f"gave up after {SHOWN_WITHIN} s waiting for {what}")
            if now >= moment and (condition is None or held is not None):
                return held
            time.sleep(0.1)

    def open_and_close_a_window(self):
        """查看完整診斷: a status command and a result window, closed as a user does."""
        d, pid = self.desktop, self.program.pid
        self.item.click(self.item.item("查看完整診斷")["id"])
        window = wait_until(lambda: d.dialogs(pid), 60, "the diagnostics window")[-1]
        d.dismiss_dialog(pid, window)
        type(self).windows += 1

    def test_1_status_changes_reach_the_menu(self):
        d = self.desktop
        wait_until(lambda: self.status_line() == "🟢 連線狀態：已連線" and
                   self.item.layout()[7]["shown"] == "同步專案：demo", 60,
                   "the healthy state with the live session")
        # Lazy set-up (fonts, the dialog classes) happens at the first window, before the
        # figures count.
        self.open_and_close_a_window()
        type(self).started = time.monotonic()
        type(self).commands_before = len(d.commands())
        end = self.started + MINUTES * 60
        phase = 0
        while time.monotonic() < end:
            mode, shows = MODES[phase % len(MODES)]
            d.demo_mode(mode)
            phase_end = min(time.monotonic() + PERIOD, end)
            took = self.run_until(time.monotonic(), lambda: shows(self.status_line()),
                                  f"the menu to show the {mode} answer")
            self.phases.append((mode, round(took, 1)))
            self.open_and_close_a_window()
            self.run_until(phase_end)
            phase += 1
        d.demo_mode("healthy")
        self.run_until(time.monotonic(), lambda: MODES[0][1](self.status_line()),
                       "the menu to show the healthy answer at the end")
        type(self).duration = time.monotonic() - self.started
        type(self).commands = d.commands()[self.commands_before:]
        self.item.click(self.item.item("退出 Lumapad")["id"])
        type(self).exit_status = self.program.wait_exit(60, "the program to quit")
        self.assertEqual(self.exit_status, 0)
        self.assertGreaterEqual(len(self.phases), 4, "every status answer came once")

    def thirds(self):
        samples = self.samples
        third = len(samples) // 3
        self.assertGreaterEqual(third, 10, "enough samples")
        return samples[:third], samples[third:2 * third], samples[2 * third:]

    def test_2_descriptors_and_threads_end_where_they_started(self):
        first, _, last = self.thirds()
        for key, slack in (("fds", FD_SLACK), ("threads", THREAD_SLACK)):
            with self.subTest(key):
                start = min(s[key] for s in first)
                end = min(s[key] for s in last)
                self.assertLessEqual(end, start + slack,
                                     f"{key}: {start} at the start, {end} at the end")

    def test_3_resident_memory_levels_off(self):
        _, second, last = self.thirds()
        middle = statistics.mean(s["rss_kb"] for s in second)
        end = statistics.mean(s["rss_kb"] for s in last)
        self.assertLessEqual(end, middle * (1 + RSS_RATIO) + RSS_SLACK_KB,
                             f"resident memory: {middle:.0f} kB in the second third, "
                             f"{end:.0f} kB in the last")

    def test_4_no_child_stays_a_zombie(self):
        self.assertGreater(len(self.samples), 0)
        self.assertEqual(self.stuck_zombies, [])

    def test_5_no_sanitizer_report(self):
        if not SANITIZED:
            self.skipTest("the program is not an AddressSanitizer build")
        d = self.desktop
        logs = [os.path.join(d.logs, name) for name in os.listdir(d.logs)
                if name.startswith("program-")]
        reports = watch.sanitizer_reports(self.sanitizer_folder, logs)
        self.assertEqual(reports, [], "\n".join(text for _, text in reports)[:20000])
        # LeakSanitizer ran: it prints the suppressions it used at every exit with leaks of
        # Qt's own, and the exit was the normal one.
        self.assertEqual(self.exit_status, 0)

    def test_6_figures(self):
        figures = self.figures()
        sys.stderr.write("\n" + json.dumps(figures, ensure_ascii=False, indent=1) + "\n")
        if REPORT:
            with open(REPORT, "w", encoding="utf-8") as f:
                json.dump(figures, f, ensure_ascii=False, indent=1)

    def per_minute(self):
        """[minute, least descriptors, least threads, mean resident kB] for each minute."""
        minutes = {}
        for s in self.samples:
            minutes.setdefault(int((s["time"] - self.samples[0]["time"]) // 60), []).append(s)
        return [[minute, min(s["fds"] for s in group), min(s["threads"] for s in group),
                 round(statistics.mean(s["rss_kb"] for s in group))]
                for minute, group in sorted(minutes.items())]

    def figures(self):
        samples = self.samples
        if not samples:
            return {}
        first, second, last = self.thirds()
        commands = getattr(self, "commands", [])
        requests = 0
        try:
            with open(self.desktop.demo_file("requests.log")) as f:
                requests = sum("/desktop/projects" in line for line in f)
        except OSError:
            pass
        return {
            "program": PROGRAM,
            "sanitized": SANITIZED,
            "minutes": round(getattr(self, "duration", 0) / 60, 1),
            "period_seconds": PERIOD,
            "samples": len(samples),
            "phases": [mode for mode, _ in self.phases],
            "seconds_until_shown": [took for _, took in self.phases],
            "result_windows": self.windows,
            "status_commands": sum(1 for c in commands if c[2] == "status"),
            "live_session_requests": requests,
            "fds": {"first": samples[0]["fds"], "last": samples[-1]["fds"],
                    "start_min": min(s["fds"] for s in first),
                    "end_min": min(s["fds"] for s in last),
                    "max": max(s["fds"] for s in samples)},
            "threads": {"first": samples[0]["threads"], "last": samples[-1]["threads"],
                        "start_min": min(s["threads"] for s in first),
                        "end_min": min(s["threads"] for s in last),
                        "max": max(s["threads"] for s in samples)},
            "rss_kb": {"first": samples[0]["rss_kb"], "last": samples[-1]["rss_kb"],
                       "mean_first_third": round(statistics.mean(s["rss_kb"] for s in first)),
                       "mean_second_third": round(statistics.mean(s["rss_kb"] for s in second)),
                       "mean_last_third": round(statistics.mean(s["rss_kb"] for s in last)),
                       "max": max(s["rss_kb"] for s in samples)},
            "per_minute": self.per_minute(),
            "samples_with_a_zombie": self.zombies_seen,
            "stuck_zombies": len(self.stuck_zombies),
            "exit_status": self.exit_status,
            "leak_suppressions_used": (watch.suppressed_leaks(self.sanitizer_folder)
                                       if SANITIZED else None),
        }


if __name__ == "__main__":
    desktop.main()
