#!/usr/bin/python3
"""The tray icon on an XEmbed tray (Debian's trayer), seen and used as a user does: the logo in
colour while the backend is healthy and grey while it fails, both mouse buttons opening the
menu, and the keyboard choosing "退出 Lumapad", which ends the program and the backend."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, process_gone, port_answers, wait_until  # noqa: E402

# The colour logo has clearly coloured pixels on a fair share of its area; the grey one none.
COLOUR_SHARE = 0.10
GREY_SHARE = 0.005
# The status refresh runs every 20 s; a hang guard of three intervals.
NEXT_REFRESH = 60

THREAD = "Fix A&B_parser & C__D"


def menu_items(tree):
    return [child for child in tree.get("children", []) if child["role"] != "separator"]


class XEmbedTray(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "xembed", "name": "xembed"}

    @classmethod
    def prepare(cls, d):
        d.write_projects([{"id": "demo", "title": "demo", "thread_name": THREAD,
                           "selected": True}])
        cls.program = d.start_program()

    def icon_window(self):
        def embedded():
            found = [w for w in self.desktop.visible_windows(self.program.pid) if w["embedded"]]
            return found[0] if found else None
        return wait_until(embedded, 60, "the icon docked in the tray")

    def icon_share(self):
        icon = self.icon_window()
        shot = self.desktop.screenshot()
        return shot.crop(icon["x"], icon["y"], icon["width"], icon["height"]).coloured_fraction()

    def open_menu(self, button):
        d = self.desktop
        before = {w["id"] for w in d.visible_windows(self.program.pid)}
        icon = self.icon_window()
        d.a11y_forget()
        d.click(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2, button)
        popup = wait_until(
            lambda: next((w for w in d.visible_windows(self.program.pid)
                          if w["id"] not in before and w["override_redirect"]), None),
            60, f"a menu window after a click of button {button}")
        shown = d.a11y_wait(lambda r: r.get("pid") == self.program.pid and
                            r["event"] == "object:state-changed:showing" and
                            r["role"] == "popup menu" and r["detail"] == 1,
                            60, "the menu to be announced")
        return popup, shown["tree"]

    def close_menu(self, popup):
        self.desktop.key("Escape")
        wait_until(lambda: all(w["id"] != popup["id"]
                               for w in self.desktop.visible_windows(self.program.pid)),
                   60, "the menu to close")

    def test_1_logo_follows_backend_health(self):
        d = self.desktop
        wait_until(lambda: self.icon_share() >= COLOUR_SHARE, 60,
                   "the colour logo for the healthy demo")
        d.demo_mode("fail-service")
        wait_until(lambda: self.icon_share() <= GREY_SHARE, NEXT_REFRESH,
                   "the grey logo after fail-service")
        d.demo_mode("healthy")
        wait_until(lambda: self.icon_share() >= COLOUR_SHARE, NEXT_REFRESH,
                   "the colour logo again after healthy")

    def test_2_both_buttons_open_the_menu(self):
        popup, tree = self.open_menu(1)
        names = [item["name"] for item in menu_items(tree)]
        self.assertEqual(len(names), 28, names)
        self.assertEqual(names[0], "Lumapad")
        self.assertEqual(names[-1], "退出 Lumapad")
        # A Qt-drawn menu reads '&' as a mnemonic mark; the title shows as itself.
        self.assertIn(f"同步會話：{THREAD}", names)
        self.close_menu(popup)

        popup, tree = self.open_menu(3)
        self.assertEqual([item["name"] for item in menu_items(tree)], names)
        self.close_menu(popup)

    def test_2z_moves_to_the_dbus_tray_while_a_watcher_is_up(self):
        # A panel whose D-Bus tray comes up after the program (XFCE's at login): the icon
        # moves there, and back to the XEmbed tray when the watcher goes.
        d = self.desktop
        self.icon_window()
        watcher = d.start_watcher()
        item = d.tray_item_of(self.program.pid)
        wait_until(lambda: not any(w["embedded"] for w in d.visible_windows(self.program.pid)),
                   60, "the XEmbed icon to leave the tray")
        self.assertEqual(item.layout()[-1]["shown"], "退出 Lumapad")
        d.stop_watcher(watcher)
        self.icon_window()
        wait_until(lambda: self.icon_share() >= COLOUR_SHARE, 60,
                   "the colour logo back on the XEmbed tray")

    def test_3_keyboard_quit_ends_program_and_backend(self):
        d = self.desktop
        service = wait_until(d.service_pid, 60, "the demo service to run")
        self.assertTrue(port_answers())
        self.open_menu(1)
        d.key("Up")
        focused = d.a11y_wait(lambda r: r.get("pid") == self.program.pid and
                              r["event"].startswith("focus") and r["role"] == "menu item",
                              60, "a menu item to be selected")
        self.assertEqual(focused["name"], "退出 Lumapad")
        d.key("Return")
        self.assertEqual(self.program.wait_exit(60), 0)
        # The stop script's pkill and lsof lines signalled the service during termination.
        wait_until(lambda: process_gone(service) and not port_answers(), 60,
                   "the demo service to end")
        self.assertEqual(d.program_pids(), [])


if __name__ == "__main__":
    main()
