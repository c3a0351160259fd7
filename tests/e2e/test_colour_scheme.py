#!/usr/bin/python3
"""Our own menu and windows in the desktop's colours: on a desktop whose GTK theme is dark
(GTK_THEME=Adwaita:dark, which GTK programs follow over every setting) the XEmbed icon's menu
and a result window are drawn dark, as a screenshot shows; and every window names the program
to the shell as its desktop entry does (WM_CLASS, the desktop file name)."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, main, wait_until  # noqa: E402

ENTRY = "com.orbelin.lumapad.menuclient"
ENTRY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          f"{ENTRY}.desktop")


def shots_folder(desktop):
    """Where the screenshots go: LUMAPAD_E2E_SHOTS to keep them, else the desktop's logs."""
    return os.environ.get("LUMAPAD_E2E_SHOTS") or desktop.logs


def mean_lightness(image):
    values = [(max(p) + min(p)) / 2 for p in image.pixels()]
    return sum(values) / len(values)


class DarkDesktop(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "xembed", "name": "dark"}

    @classmethod
    def prepare(cls, d):
        d.env["GTK_THEME"] = "Adwaita:dark"
        cls.program = d.start_program()

    def shot_of(self, window):
        return self.desktop.screenshot().crop(window["x"], window["y"], window["width"],
                                              window["height"])

    def test_menu_and_window_are_dark(self):
        d, pid = self.desktop, self.program.pid
        icon = wait_until(lambda: next((w for w in d.visible_windows(pid) if w["embedded"]), None),
                          60, "the icon docked in the tray")
        before = {w["id"] for w in d.visible_windows(pid)}
        d.a11y_forget()
        d.click(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2)
        menu = wait_until(lambda: next((w for w in d.visible_windows(pid)
                                        if w["id"] not in before and w["override_redirect"]),
                                       None), 60, "the menu")
        tree = d.a11y_wait(lambda r: r.get("pid") == pid and
                           r["event"] == "object:state-changed:showing" and
                           r["role"] == "popup menu" and r["detail"] == 1,
                           60, "the menu to be announced")["tree"]
        shot = self.shot_of(menu)
        shot.save_png(os.path.join(shots_folder(d), "dark-menu.png"))
        self.assertLess(mean_lightness(shot), 100, "the menu is drawn dark")

        entry = next(c for c in tree["children"] if c["name"].startswith("查看完整診斷"))
        x, y, width, height = entry["extents"]
        d.a11y_forget()
        d.click(x + width // 2, y + height // 2)
        d.wait_for_alert(pid, "目前狀態")
        window = wait_until(lambda: d.dialogs(pid), 60, "the result window")[-1]
        shot = self.shot_of(window)
        shot.save_png(os.path.join(shots_folder(d), "dark-window.png"))
        self.assertLess(mean_lightness(shot), 100, "the result window is drawn dark")

        # The shell finds the desktop entry by the window's class (StartupWMClass), and names the
        # window after the entry, or after the class where none is installed.
        props = d.x("xprop", "-id", str(window["id"]), "WM_CLASS", "_GTK_APPLICATION_ID")
        with open(ENTRY_FILE, encoding="utf-8") as entry:
            wm_class = re.search(r"^StartupWMClass=(.*)$", entry.read(), re.M).group(1)
        self.assertIn(f'WM_CLASS(STRING) = "LumapadMenuClient", "{wm_class}"', props)
        # Qt 6.8 also writes the desktop file name (6.4 does not).
        if "_GTK_APPLICATION_ID(" in props:
            self.assertIn(f'_GTK_APPLICATION_ID(UTF8_STRING) = "{ENTRY}"', props)
        d.dismiss_dialog(pid, window)


if __name__ == "__main__":
    main()
