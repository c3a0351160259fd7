#!/usr/bin/python3
"""One instance per user: a second launch by hand (one without XDG_RUNTIME_DIR too) says so and
leaves, a restart from the menu hands over to exactly one new instance that starts its backend
work only after the old one's stop, and an instance killed outright does not block the next
start."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, process_gone, wait_until  # noqa: E402

ALREADY_RUNNING = ("Lumapad 已在執行", "Lumapad 菜單欄已經在系統匣中執行，不會再開啟第二個。")


class SingleInstance(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "instances"}

    @classmethod
    def prepare(cls, d):
        cls.first = d.start_program()
        d.tray_item_of(cls.first.pid)
        wait_until(d.service_running, 60, "the first reconnect to start the demo service")

    def owners_of_tray_items(self):
        d = self.desktop
        return sorted(d.bus_pid(name) for name, _ in d.tray_items())

    def test_1_second_launch_by_hand_is_refused(self):
        d = self.desktop
        # Started as from ssh or cron, without the runtime folder the first one had: the two
        # still meet at one lock.
        second = d.start_program(without=("XDG_RUNTIME_DIR",))
        self.assertEqual(second.wait_exit(60), 0)
        wait_until(lambda: ALREADY_RUNNING in d.notifications(), 60,
                   "the already-running notification")
        self.assertTrue(self.first.running())
        self.assertEqual(self.owners_of_tray_items(), [self.first.pid])
        self.assertEqual(d.program_pids(), [self.first.pid])

    def test_2_restart_hands_over_after_the_stop(self):
        d = self.desktop
        item = d.tray_item_of(self.first.pid)
        restart = item.item("重新啟動菜單欄")
        mark = len(d.commands())
        item.click(restart["id"])
        self.assertEqual(self.first.wait_exit(60), 0)
        successor = wait_until(lambda: (lambda pids: pids[0] if len(pids) == 1 else None)(
            d.program_pids()), 60, "exactly one new instance")
        self.assertNotEqual(successor, self.first.pid)
        d.tray_item_of(successor, timeout=60)
        # Each client line names the program that ran it, so the old instance's own commands
        # (a timer tick between the click and its termination) are told apart from the new
        # one's.
        entries = wait_until(
            lambda: (lambda e: e if any(x[1] == "lumapad-mac-client" and x[4] == successor
                                        for x in e) else None)(d.commands()[mark:]), 60,
            "the new instance's first backend command")
        stops = [e for e in entries if e[1] == "lumapad-mac-service" and e[2] == "stop"]
        self.assertTrue(stops, "the old instance's termination stopped the service")
        first_command = next(e for e in entries
                             if e[1] == "lumapad-mac-client" and e[4] == successor)
        self.assertGreater(first_command[0], stops[0][0])
        self.assertEqual({e[4] for e in entries if e[1] == "lumapad-mac-client"} -
                         {self.first.pid, successor}, set(), "no third program ran a command")
        # So the old instance's stop did not end what the new one brought up.
        wait_until(lambda: any(e[1] == "lumapad-mac-service" and e[2] == "start"
                               for e in d.commands()[mark:]), 60,
                   "the new instance's reconnect to start the service")
        wait_until(d.service_running, 60, "the service to run after the restart")
        self.assertEqual(self.owners_of_tray_items(), [successor])
        type(self).successor = successor

    def test_3_killed_instance_does_not_block_the_next_start(self):
        d = self.desktop
        victim = getattr(self, "successor", None) or d.program_pids()[0]
        os.kill(victim, signal.SIGKILL)
        wait_until(lambda: process_gone(victim), 60, "the killed instance to go")
        refused = d.notifications().count(ALREADY_RUNNING)
        mark = len(d.commands())
        third = d.start_program()
        d.tray_item_of(third.pid)
        wait_until(lambda: any(e[1] == "lumapad-mac-client" for e in d.commands()[mark:]), 60,
                   "the new instance's start-up refresh")
        self.assertTrue(third.running())
        self.assertEqual(d.notifications().count(ALREADY_RUNNING), refused)
        self.assertEqual(d.program_pids(), [third.pid])


if __name__ == "__main__":
    main()
