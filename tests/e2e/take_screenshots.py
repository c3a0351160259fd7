#!/usr/bin/python3
"""The user guide's screenshots, taken from the real program on the end-to-end desktop (XEmbed
tray) against a demo backend with fixed, obviously made-up settings:

    tray.png           the tray with the colour logo (healthy demo)
    menu.png           the open status menu under the tray
    settings.png       the settings dialog ("連線與 Token 設定…")
    pairing-qr.png     its pairing QR window ("顯示手機配對 QR")
    tray@2x.png        the tray again on a screen of twice the density (QT_SCALE_FACTOR=2),
    pairing-qr@2x.png  and the pairing window there
    menu-en.png, settings-en.png, pairing-qr-en.png
                       the menu and the two windows on an English desktop (LANGUAGE=en)

Each pairing screenshot must decode (zbarimg) to the pairing link of the demo's settings, and
its code must be drawn in whole pixels: only the dark and the light colour, no smoothed edge.

    take_screenshots.py <output folder>      (scripts/screenshots.sh runs it)
"""
import os
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402
from desktop import SCREEN, Desktop, missing_requirements, wait_until  # noqa: E402

# The panel spans the top of the screen, as a desktop's does; tray.png shows its right end.
TRAY_SHOWN = 180
TRAY_HEIGHT = 28
# A pairing address of the length people use, which the pairing window shows whole.
API_URL = "https://relay.example-home.net/api/v1"
APP_TOKEN = "demo-app-token-0123456789abcdef"
DEMO_ENV = f"""LUMAPAD_PUBLIC_API_URL={API_URL}
LUMAPAD_APP_API_TOKEN={APP_TOKEN}
LUMAPAD_MAC_SERVICE_TOKEN=demo-service-token-0123456789abcdef
LUMAPAD_PROJECT_ROOT=/home/demo/Projects
"""
CODEX_APP_ENTRY = "[Desktop Entry]\nType=Application\nName=Codex\nExec=/opt/codex/Codex %U\n"
# What the walk looks for, in each language.
WORDS = {
    "zh": {"status": "連線狀態", "settings": "連線與 Token 設定…", "pairing": "顯示手機配對 QR"},
    "en": {"status": "Status:", "settings": "Connection and token settings…",
           "pairing": "Show phone pairing QR code"},
}
PAIRING_LINK = ("lumapad://configure?apiUrl=" + urllib.parse.quote(API_URL, safe="/:") +
                "&token=" + APP_TOKEN)


class ScaledDesktop(Desktop):
    """The screenshot desktop on a screen of `scale` times the density: the screen and the
    panel have that many times the pixels, and the program runs with QT_SCALE_FACTOR, as Qt
    does by itself on such a screen."""

    def __init__(self, scale, **kwargs):
        super().__init__(**kwargs)
        self.scale = scale

    def _start_display(self):
        # The harness sizes its Xvfb screen from its module's SCREEN.
        saved = desktop.SCREEN
        desktop.SCREEN = (SCREEN[0] * self.scale, SCREEN[1] * self.scale)
        try:
            super()._start_display()
        finally:
            desktop.SCREEN = saved
        self.env["QT_SCALE_FACTOR"] = str(self.scale)

    def _start_trayer(self):
        trayer = self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right",
                                        "--widthtype", "pixel", "--width", str(self.tray_width),
                                        "--height", str(TRAY_HEIGHT * self.scale),
                                        "--transparent", "false", "--tint", "0x303030",
                                        "--SetDockType", "true"])
        wait_until(lambda: self.windows(pid=trayer.pid), 60, "the trayer panel")
        self.trayer = trayer


def settled_crop(desktop, box, what):
    """The screen area `box` once two screenshots in a row agree (the window has drawn)."""
    previous = []

    def stable():
        crop = desktop.screenshot().crop(*box)
        same = previous and previous[-1].data == crop.data and crop.distinct_colours() > 8
        previous.append(crop)
        return crop if same else None

    return wait_until(stable, 60, what, interval=0.2)


def window_box(window, margin=0):
    return (window["x"] - margin, window["y"] - margin, window["width"] + 2 * margin,
            window["height"] + 2 * margin)


def new_dialog(desktop, pid, known):
    def found():
        for window in desktop.dialogs(pid):
            if window["id"] not in known:
                return window
        return None
    return wait_until(found, 60, "a new window of the program")


def find(tree, role, name):
    if tree.get("role") == role and tree.get("name") == name:
        return tree
    for child in tree.get("children", []):
        hit = find(child, role, name)
        if hit:
            return hit
    return None


def check_pairing_code(path, shot, scale):
    """The screenshot decodes to the demo's pairing link, and its code is drawn in whole
    pixels: nothing but black and white between its finder patterns' outer edges."""
    decoded = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True,
                             text=True).stdout.strip()
    if decoded != PAIRING_LINK:
        raise SystemExit(f"{path} decodes to {decoded!r}, not {PAIRING_LINK!r}")
    # The finder patterns' edges are the only black runs this long (seven modules of 4 or more
    # pixels each at 1x); the box around them is the whole code.
    shortest = 24 * scale
    box = None
    for y in range(shot.height):
        row = shot.data[y * shot.width * 3:(y + 1) * shot.width * 3]
        x = 0
        while x < shot.width:
            if row[x * 3:x * 3 + 3] != b"\0\0\0":
                x += 1
                continue
            end = x
            while end < shot.width and row[end * 3:end * 3 + 3] == b"\0\0\0":
                end += 1
            if end - x >= shortest:
                box = (min(box[0], x), min(box[1], y), max(box[2], end), max(box[3], y + 1)) \
                    if box else (x, y, end, y + 1)
            x = end
    if box is None:
        raise SystemExit(f"{path}: no finder pattern of the code found")
    code = shot.crop(box[0], box[1], box[2] - box[0], box[3] - box[1])
    colours = set(code.pixels())
    if colours != {(0, 0, 0), (255, 255, 255)}:
        raise SystemExit(f"{path}: the code ({code.width} x {code.height} pixels) is not drawn in "
                         f"whole pixels: {len(colours)} colours in it")
    print(f"{path}: code {code.width} x {code.height} pixels, black and white only")


def check_tray_artwork(shot, scale):
    """The tray icon is the drawing made for this density, pixel for pixel (the 2x screen's
    from codex-menubar@2x.png, not the 1x drawing enlarged): somewhere in the icon's window the
    drawing, composed over the panel, matches every pixel within a few levels."""
    name = "codex-menubar.png" if scale == 1 else f"codex-menubar@{scale}x.png"
    art = os.path.join(desktop.SOURCE_DIR, "LumapadMenuClient", "resources", name)
    side = int(subprocess.run(["identify", "-format", "%w", art], capture_output=True,
                              text=True, check=True).stdout)
    panel = "rgb({},{},{})".format(*shot.data[0:3])
    drawn = subprocess.run(["convert", "-size", f"{side}x{side}", f"xc:{panel}", art,
                            "-composite", "-depth", "8", "rgb:-"], capture_output=True,
                           check=True).stdout
    for top in range(shot.height - side + 1):
        for left in range(shot.width - side + 1):
            shown = shot.crop(left, top, side, side).data
            if all(abs(a - b) <= 8 for a, b in zip(shown, drawn)):
                return
    raise SystemExit(f"the tray icon at {scale}x is not {name} pixel for pixel")


def take(output, scale=1, language="zh"):
    os.makedirs(output, exist_ok=True)
    suffix = ("" if scale == 1 else f"@{scale}x") + ("" if language == "zh" else f"-{language}")
    words = WORDS[language]
    screen = (SCREEN[0] * scale, SCREEN[1] * scale)
    # The desktop a user has: a session manager that grants the keep-awake holds, and the
    # Codex App's desktop entry, so that their rows read as they do there.
    with ScaledDesktop(scale, tray="xembed", name="screenshots", tray_width=screen[0],
                       inhibitor=True) as d:
        with open(os.path.join(d.repo, ".env"), "w", encoding="utf-8") as f:
            f.write(DEMO_ENV)
        applications = os.path.join(d.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "codex.desktop"), "w", encoding="utf-8") as f:
            f.write(CODEX_APP_ENTRY)
        if language != "zh":
            d.env["LANGUAGE"] = language
        program = d.start_program()
        pid = program.pid

        def icon():
            found = [w for w in d.visible_windows(pid) if w["embedded"]]
            return found[0] if found else None

        tray_icon = wait_until(icon, 60, "the icon in the tray")
        tray_box = (screen[0] - TRAY_SHOWN * scale, 0, TRAY_SHOWN * scale, TRAY_HEIGHT * scale)
        wait_until(lambda: d.screenshot().crop(tray_icon["x"], tray_icon["y"],
                                               tray_icon["width"],
                                               tray_icon["height"]).coloured_fraction() > 0.1,
                   60, "the colour logo")
        if language == "zh":
            settled_crop(d, tray_box, "the tray").save_png(
                os.path.join(output, f"tray{suffix}.png"))
        check_tray_artwork(d.screenshot().crop(tray_icon["x"], tray_icon["y"], tray_icon["width"],
                                               tray_icon["height"]), scale)

        # The menu, opened with the mouse like a user does; the pointer then leaves it so that
        # no item shows the hover highlight.
        d.a11y_forget()
        d.click(tray_icon["x"] + tray_icon["width"] // 2, tray_icon["y"] + tray_icon["height"] // 2)
        menu = d.a11y_wait(lambda r: r.get("pid") == pid and r["role"] == "popup menu" and
                           r["event"] == "object:state-changed:showing" and r["detail"] == 1,
                           60, "the menu")["tree"]
        popup = wait_until(lambda: next((w for w in d.visible_windows(pid)
                                         if w["override_redirect"] and not w["embedded"]), None),
                           60, "the menu window")
        d.x("xdotool", "mousemove", "--sync", "10", str(screen[1] - 10))
        status = next(item["name"] for item in menu["children"] if words["status"] in item["name"])
        if not status.startswith("🟢"):
            raise SystemExit(f"the demo is not healthy: {status}")
        left = popup["x"]
        box = (left, 0, screen[0] - left, popup["y"] + popup["height"])
        menu_shot = settled_crop(d, box, "the menu")
        if scale == 1:
            menu_shot.save_png(os.path.join(output, f"menu{suffix}.png"))

        # The settings entry is the third enabled item from the bottom.
        for _ in range(3):
            d.key("Up")
        focused = d.a11y_wait(lambda r: r.get("pid") == pid and r["event"] == "focus:" and
                              r["name"] == words["settings"], 60, "the settings item")
        del focused
        known = {w["id"] for w in d.dialogs(pid)}
        d.key("Return")
        settings_tree = d.a11y_wait(lambda r: r.get("pid") == pid and r.get("tree") and
                                    find(r["tree"], "push button", words["pairing"]),
                                    60, "the settings dialog")["tree"]
        settings = new_dialog(d, pid, known)
        settings_shot = settled_crop(d, window_box(settings), "the settings dialog")
        if scale == 1:
            settings_shot.save_png(os.path.join(output, f"settings{suffix}.png"))

        button = find(settings_tree, "push button", words["pairing"])
        # Qt 6.4's AT-SPI bridge reports extents in device-independent pixels, not the
        # screen's: scaled here to click on the screen.
        x, y, width, height = (value * scale for value in button["extents"])
        known.add(settings["id"])
        d.click(x + width // 2, y + height // 2)
        pairing = new_dialog(d, pid, known)
        path = os.path.join(output, f"pairing-qr{suffix}.png")
        pairing_shot = settled_crop(d, window_box(pairing), "the pairing window")
        pairing_shot.save_png(path)
        check_pairing_code(path, pairing_shot, scale)

        d.dismiss_dialog(pid, pairing)
        d.dismiss_dialog(pid, settings, key="Escape")
        program.terminate()
    names = ["menu", "settings", "pairing-qr"] if scale == 1 else ["pairing-qr"]
    if language == "zh":
        names.insert(0, "tray")
    for name in names:
        print(os.path.join(output, f"{name}{suffix}.png"))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(f"usage: {os.path.basename(sys.argv[0])} <output folder>")
    missing = missing_requirements()
    if missing:
        raise SystemExit("the desktop stack is incomplete, missing " + ", ".join(missing) +
                         " (scripts/setup-debian.sh installs it)")
    for scale in (1, 2):
        take(os.path.abspath(sys.argv[1]), scale)
    take(os.path.abspath(sys.argv[1]), 1, "en")


if __name__ == "__main__":
    main()
