#!/usr/bin/python3
"""One instance per user: a second launch by hand says so and leaves, a restart from the menu
hands over to exactly one new instance that starts its backend work only after the old one's
stop, and an instance killed outright does not block the next start."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, process_gone, wait_until  # noqa: E402

ALREADY_RUNNING = ("Lumapad 已在執行", "Lumapad 菜單欄已經在系統匣中執行，不會再開啟第二個。")
TIMER = 30  # the 20 s refresh timer, with room for its command


class SingleInstance(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "accessibility": False, "name": "instances"}

    @classmethod
    def prepare(cls, d):
        cls.first = d.start_program()
        d.tray_item_of(cls.first.pid)
        wait_until(d.service_running, 30, "the first reconnect to start the demo service")

    def owners_of_tray_items(self):
        d = self.desktop
        return sorted(d.bus_pid(name) for name, _ in d.tray_items())

    def test_1_second_launch_by_hand_is_refused(self):
        d = self.desktop
        second = d.start_program()
        self.assertEqual(second.wait_exit(30), 0)
        wait_until(lambda: ALREADY_RUNNING in d.notifications(), 10,
                   "the already-running notification")
        self.assertTrue(self.first.running())
        self.assertEqual(self.owners_of_tray_items(), [self.first.pid])
        self.assertEqual(d.program_pids(), [self.first.pid])

    def test_2_restart_hands_over_after_the_stop(self):
        d = self.desktop
        item = d.tray_item_of(self.first.pid)
        restart = item.item("重新啟動菜單欄")
        # Right after the first timer tick (20 s after the start; the start-up's own commands
        # come within the first seconds), so that the old instance runs no status command of
        # its own between the restart and its termination.
        wait_until(lambda: any(e[2] == "status" and e[0] >= self.first.started + 15
                               for e in d.commands()), TIMER, "the first timer tick")
        mark = len(d.commands())
        item.click(restart["id"])
        self.assertEqual(self.first.wait_exit(30), 0)
        successor = wait_until(lambda: (lambda pids: pids[0] if len(pids) == 1 else None)(
            d.program_pids()), 30, "exactly one new instance")
        self.assertNotEqual(successor, self.first.pid)
        d.tray_item_of(successor)
        entries = wait_until(
            lambda: (lambda e: e if any(x[1] == "lumapad-mac-client" for x in e) else None)(
                d.commands()[mark:]), 30, "the new instance's first backend command")
        stops = [e for e in entries if e[1] == "lumapad-mac-service" and e[2] == "stop"]
        self.assertTrue(stops, "the old instance's termination stopped the service")
        first_command = next(e for e in entries if e[1] == "lumapad-mac-client")
        self.assertGreater(first_command[0], stops[0][0])
        # So the old instance's stop did not end what the new one brought up.
        wait_until(lambda: any(e[1] == "lumapad-mac-service" and e[2] == "start"
                               for e in d.commands()[mark:]), 30,
                   "the new instance's reconnect to start the service")
        wait_until(d.service_running, 10, "the service to run after the restart")
        self.assertEqual(self.owners_of_tray_items(), [successor])
        type(self).successor = successor

    def test_3_killed_instance_does_not_block_the_next_start(self):
        d = self.desktop
        victim = getattr(self, "successor", None) or d.program_pids()[0]
        os.kill(victim, signal.SIGKILL)
        wait_until(lambda: process_gone(victim), 10, "the killed instance to go")
        refused = d.notifications().count(ALREADY_RUNNING)
        mark = len(d.commands())
        third = d.start_program()
        d.tray_item_of(third.pid)
        wait_until(lambda: any(e[1] == "lumapad-mac-client" for e in d.commands()[mark:]), 30,
                   "the new instance's start-up refresh")
        self.assertTrue(third.running())
        self.assertEqual(d.notifications().count(ALREADY_RUNNING), refused)
        self.assertEqual(d.program_pids(), [third.pid])


if __name__ == "__main__":
    main()
