#!/usr/bin/python3
"""The program as a screen reader meets it, over AT-SPI on the virtual desktop: a walk over the
menu (on an XEmbed tray, so the menu is the program's own) and through its windows reads every
text and every switch's state. With --english the desktop speaks English (LANGUAGE=en), and the
same walk finds no Chinese left but the backend's own output."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, Timeout, main, texts_of, wait_until  # noqa: E402
from watch import accessible_tree  # noqa: E402

ENGLISH = "--english" in sys.argv
if ENGLISH:
    sys.argv.remove("--english")

CHINESE = re.compile("[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]+")

# What the walk looks for, in the desktop's language: the switches with their state after
# start-up, the entries it chooses and the windows they open.
WORDS = {
    False: {
        "switches": {"開機自動啟動菜單欄": False, "自動維持連線": True,
                     "保持電腦醒著（防止斷線）": True, "連線異常與恢復時通知": True},
        "status": " 連線狀態：",
        "diagnostics": "查看完整診斷", "diagnostics window": "目前狀態",
        "notices": "連線異常與恢復時通知", "notices off": "已關閉連線異常通知",
        "notices on": "已開啟連線異常通知",
        "settings": "連線與 Token 設定…", "settings window": "Lumapad 連線與桌面設定",
        "pairing window": "手機配對 QR", "qr": "配對 QR 碼：",
    },
    True: {
        "switches": {"Start at login": False, "Stay connected automatically": True,
                     "Keep the computer awake (prevents disconnects)": True,
                     "Notify when the connection fails or recovers": True},
        "status": " Status: ",
        "diagnostics": "Show full diagnostics", "diagnostics window": "Current status",
        "notices": "Notify when the connection fails or recovers",
        "notices off": "Connection notices turned off", "notices on": "Connection notices turned on",
        "settings": "Connection and token settings…",
        "settings window": "Lumapad connection and desktop settings",
        "pairing window": "Phone pairing QR code", "qr": "Pairing QR code: ",
    },
}[ENGLISH]

# A menu entry, and a switch among them.
ENTRY_ROLES = ("menu item", "check box")

# The first eleven entries are the status board: the name, the lamp's line and the summaries.
STATUS_ROWS = 11


def entries(tree):
    return [child for child in tree.get("children", []) if child["role"] != "separator"]


def nodes(tree):
    yield tree
    for child in tree.get("children", []):
        yield from nodes(child)


class Accessibility(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "xembed", "name": "a11y-en" if ENGLISH else "a11y"}

    @classmethod
    def prepare(cls, d):
        if ENGLISH:
            d.env["LANGUAGE"] = "en"
        d.write_projects([{"id": "demo", "title": "demo", "thread_name": "parser fix",
                           "selected": True}])
        cls.program = d.start_program()
        with open(os.path.join(d.repo, ".env"), encoding="utf-8") as env:
            cls.token = re.search(r"^LUMAPAD_APP_API_TOKEN=(.+)$", env.read(), re.M).group(1)
        cls.seen = []

    def look_at(self, where, tree):
        """Notes every name and text of a tree, for the language check at the end."""
        for node in nodes(tree):
            for key in ("name", "description", "text"):
                if node.get(key):
                    self.seen.append((where, node[key]))

    def icon(self):
        d = self.desktop
        def docked():
            found = [w for w in d.visible_windows(self.program.pid) if w["embedded"]]
            return found[0] if found else None
        return wait_until(docked, 60, "the icon docked in the tray")

    def open_menu(self):
        d = self.desktop
        icon = self.icon()
        d.a11y_forget()
        d.click(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2, 1)
        shown = d.a11y_wait(lambda r: r.get("pid") == self.program.pid and
                            r["event"] == "object:state-changed:showing" and
                            r["role"] == "popup menu" and r["detail"] == 1,
                            60, "the menu to be announced")
        self.look_at("menu", shown["tree"])
        return shown["tree"]

    def focus_next(self, key="Down"):
        d = self.desktop
        d.key(key)
        return d.a11y_wait(lambda r: r.get("pid") == self.program.pid and
                           r["event"].startswith("focus") and r["role"] in ENTRY_ROLES,
                           60, f"a menu entry to take the focus after {key}")

    def choose(self, name):
        """Opens the menu and goes down to the entry `name` with the keyboard, as a screen
        reader's user does, and chooses it."""
        tree = self.open_menu()
        for _ in entries(tree):
            if self.focus_next()["name"] == name:
                self.desktop.key("Return")
                return
        self.fail(f"the keyboard never reached 「{name}」")

    def window(self, title):
        d = self.desktop
        tree = d.wait_for_alert(self.program.pid, title)
        self.look_at(title, tree)
        return tree

    def window_title(self):
        d = self.desktop
        dialog = wait_until(lambda: d.dialogs(self.program.pid), 60, "a window of the program")
        return d.x("xdotool", "getwindowname", str(dialog[-1]["id"])).strip()

    def test_1_the_keyboard_reads_the_status_board(self):
        d = self.desktop
        # The first refresh may still be running when the menu first opens (a slow machine, a
        # sanitizer build): its answer rewrites the board under the walk. The board read from a
        # menu opened after it stands still, so a walk that met a rewrite is tried again.
        # A rewrite while the menu is open may also replace its entries, and the walk then finds
        # no focus to follow.
        for attempt in range(3):
            tree = self.open_menu()
            board = [entry["name"] for entry in entries(tree)[:STATUS_ROWS]]
            # Each status line takes the focus in turn; before, the arrow keys skipped them all.
            try:
                read = [self.focus_next()["name"] for _ in board]
            except Timeout:
                if attempt == 2:
                    raise
                read = None
            d.key("Escape")
            if read == board:
                break
        self.assertEqual(read, board)
        self.assertIn(WORDS["status"], read[1])

    def test_2_switches_say_that_they_are_switches_and_how_they_stand(self):
        tree = self.open_menu()
        self.desktop.key("Escape")
        found = {}
        for entry in entries(tree):
            if entry["name"] in WORDS["switches"]:
                found[entry["name"]] = entry
            else:
                self.assertEqual(entry["role"], "menu item", entry["name"])
        self.assertEqual(sorted(found), sorted(WORDS["switches"]))
        for name, on in WORDS["switches"].items():
            self.assertEqual(found[name]["role"], "check box", name)
            self.assertEqual("checked" in found[name]["states"], on, name)

        # A switch turned off reads as an unchecked switch, not as a plain entry.
        self.choose(WORDS["notices"])
        self.window(WORDS["notices off"])
        self.desktop.dismiss_dialog(self.program.pid)
        entry = next(e for e in entries(self.open_menu()) if e["name"] == WORDS["notices"])
        self.assertEqual(entry["role"], "check box")
        self.assertNotIn("checked", entry["states"])
        self.desktop.key("Escape")
        self.choose(WORDS["notices"])
        self.window(WORDS["notices on"])
        self.desktop.dismiss_dialog(self.program.pid)

    def test_3_windows_are_named_after_their_headline(self):
        d = self.desktop
        self.choose(WORDS["diagnostics"])
        tree = self.window(WORDS["diagnostics window"])
        self.assertEqual(tree["name"], WORDS["diagnostics window"])
        self.assertTrue(self.window_title().startswith(WORDS["diagnostics window"]))
        d.dismiss_dialog(self.program.pid)

    def test_4_the_settings_open_in_their_first_field_and_the_code_is_described(self):
        d = self.desktop
        self.choose(WORDS["settings"])
        tree = self.window(WORDS["settings window"])
        self.assertEqual(tree["name"], WORDS["settings window"])
        first = d.a11y_wait(lambda r: r.get("pid") == self.program.pid and
                            r["event"].startswith("focus") and
                            r["role"] not in ENTRY_ROLES,
                            60, "the focus in the settings")
        self.assertEqual(first["role"], "text", first)
        with open(os.path.join(d.repo, ".env"), encoding="utf-8") as env:
            url = re.search(r"^LUMAPAD_PUBLIC_API_URL=(.+)$", env.read(), re.M).group(1)
        self.assertIn(url, texts_of(tree))

        # Shift+Tab from the first field reaches the pairing button above it.
        d.key("shift+Tab")
        d.key("space")
        pairing = self.window(WORDS["pairing window"])
        self.assertEqual(pairing["name"], WORDS["pairing window"])
        # The window's icon is an image too, without a name.
        images = [n for n in nodes(pairing) if n["role"] == "image" and n["name"]]
        self.assertEqual(len(images), 1, images)
        self.assertTrue(images[0]["name"].startswith(WORDS["qr"]), images)
        self.assertIn(url, images[0]["name"])
        whole = accessible_tree(d, self.program.pid)
        self.look_at("pairing (whole tree)", whole)
        for where, text in self.seen:
            self.assertNotIn(self.token, text, where)
        d.dismiss_dialog(self.program.pid)
        d.dismiss_dialog(self.program.pid, key="Escape")

    def test_5_no_text_is_left_in_another_language(self):
        if not ENGLISH:
            self.skipTest("the English desktop's walk")
        # Whatever the backend prints may be shown as it is, in its own language: its status
        # report is what the walk met (the diagnostics window, the menu's summaries).
        backend = subprocess.run(
            [os.path.join(self.desktop.repo, ".venv", "bin", "lumapad-mac-client"), "status"],
            env=self.desktop.env, capture_output=True, text=True).stdout
        left = sorted({(where, text) for where, text in self.seen
                       if any(run not in backend for run in CHINESE.findall(text))})
        self.assertEqual(left, [])
        self.assertGreater(len(self.seen), 60)


if __name__ == "__main__":
    main()
