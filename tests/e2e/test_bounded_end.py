#!/usr/bin/python3
"""The program's end waits for nothing but the backend stop: a quit or a restart while a status
command hangs takes the icon away before the stop, ends the command instead of waiting for it,
and never leaves two icons on the tray; keep-awake services that never answer do not freeze
the menu."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, process_gone, wait_until  # noqa: E402


def zombies_and_clients(desktop):
    """Processes of this desktop that are zombies, or demo client commands still running."""
    found = []
    for pid in desktop.tagged_pids():
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if state == "Z" or any(arg.endswith(b"lumapad-mac-client") for arg in argv):
            found.append((pid, state, b" ".join(argv).decode(errors="replace")))
    return found


class BoundedEnd(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "bounded-end"}

    def start_with_hanging_status(self):
        """A running instance whose status command hangs right now."""
        d = self.desktop
        d.demo_mode("healthy")
        program = d.start_program()
        item = d.tray_item_of(program.pid)
        wait_until(d.service_running, 60, "the first reconnect to start the demo service")
        d.demo_mode("hang")
        mark = len(d.commands())
        # The next status (the start-up reconnect's or the timer's, every 20 s) hangs.
        wait_until(lambda: any(e[1] == "lumapad-mac-client" and e[2] == "status" and
                               e[3] == "mode=hang" and e[4] == program.pid
                               for e in d.commands()[mark:]), 60, "the hanging status to start")
        return program, item, mark

    def stops_after(self, mark):
        return [e for e in self.desktop.commands()[mark:]
                if e[1] == "lumapad-mac-service" and e[2] == "stop"]

    def test_1_quit_during_a_hanging_status(self):
        d = self.desktop
        program, item, mark = self.start_with_hanging_status()
        events = len(d.watcher_events())
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(60), 0)
        entries = d.commands()[mark:]
        stops = self.stops_after(mark)
        self.assertTrue(stops, "the termination stopped the demo's service")
        # Ended, not awaited: the status got its signal before the stop script ran.
        ended = [e for e in entries if e[1] == "lumapad-mac-client" and e[2] == "status" and
                 e[3].startswith("ended-by=")]
        self.assertTrue(ended, "the hanging status was ended")
        self.assertLess(ended[0][0], stops[0][0])
        # The icon went before the stop too, not when the process left.
        gone = [e for e in d.watcher_events()[events:] if e[1] == "unregistered"]
        self.assertTrue(gone, "the tray item went")
        self.assertLess(gone[0][0], stops[0][0])
        self.assertEqual(d.tray_items(), [])
        wait_until(lambda: not d.service_running(), 60, "the demo's service to be gone")
        wait_until(lambda: not zombies_and_clients(d), 60,
                   "no zombie and no client command left")

    def test_2_restart_during_a_hanging_status_never_shows_two_items(self):
        d = self.desktop
        program, item, mark = self.start_with_hanging_status()
        events = len(d.watcher_events())
        item.click(item.item("重新啟動菜單欄")["id"])
        self.assertEqual(program.wait_exit(60), 0)
        successor = wait_until(lambda: (lambda pids: pids[0] if len(pids) == 1 else None)(
            d.program_pids()), 60, "exactly one new instance")
        d.tray_item_of(successor, timeout=60)
        log = d.watcher_events()[events:]
        self.assertEqual([e[1] for e in log[:2]], ["unregistered", "registered"], log)
        self.assertEqual(max(e[3] for e in log), 1, f"two items at once: {log}")
        # The successor's first command still comes after the old instance's stop.
        stops = self.stops_after(mark)
        self.assertTrue(stops)
        first = wait_until(lambda: next((e for e in d.commands()[mark:]
                                         if e[1] == "lumapad-mac-client" and e[4] == successor),
                                        None), 60, "the new instance's first backend command")
        self.assertGreater(first[0], stops[0][0])
        os.kill(successor, signal.SIGTERM)
        wait_until(lambda: process_gone(successor), 60, "the new instance to end")


class SilentHoldServices(DesktopTestCase):
    """ScreenSaver and the GNOME session manager take every Inhibit call and never answer."""

    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "silent-holds",
                "hold_services": ["screensaver:silent", "gnome:silent"]}

    def test_menu_and_windows_answer_while_holds_hang(self):
        d = self.desktop
        program = d.start_program()
        item = d.tray_item_of(program.pid)
        wait_until(lambda: d.hold_service_call("screensaver", "Asked") >= 1 and
                   d.hold_service_call("gnome", "Asked") >= 1, 60,
                   "the program to ask both services for its holds")
        # GetLayout from the host, then a switch that opens a window and asks for the holds
        # again (keep-awake off, then on): each answers while the calls are unanswered.
        keep_awake = item.item("保持電腦醒著（防止斷線）")
        for _ in range(2):
            asked = d.hold_service_call("gnome", "Asked") + \
                d.hold_service_call("screensaver", "Asked")
            item.click(item.item("保持電腦醒著（防止斷線）", item.layout())["id"])
            wait_until(lambda: d.dialogs(program.pid), 60, "the keep-awake window")
            d.dismiss_dialog(program.pid)
        self.assertEqual(keep_awake["toggle_state"], 1)
        wait_until(lambda: d.hold_service_call("gnome", "Asked") +
                   d.hold_service_call("screensaver", "Asked") > asked, 60,
                   "the holds asked for again after the switch")
        self.assertTrue(item.layout())
        # A hold service that never answers does not hold up the end either.
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(program.wait_exit(60), 0)


if __name__ == "__main__":
    main()
