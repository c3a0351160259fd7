#!/usr/bin/python3
"""The user guide's screenshots, taken from the real program on the end-to-end desktop (XEmbed
tray) against a demo backend with fixed, obviously made-up settings:

    tray.png        the tray with the colour logo (healthy demo)
    menu.png        the open status menu under the tray
    settings.png    the settings dialog ("連線與 Token 設定…")
    pairing-qr.png  its pairing QR window ("顯示手機配對 QR")

    take_screenshots.py <output folder>      (scripts/screenshots.sh runs it)
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import SCREEN, Desktop, missing_requirements, wait_until  # noqa: E402

# The panel spans the top of the screen, as a desktop's does; tray.png shows its right end.
TRAY_SHOWN = 180
TRAY_HEIGHT = 28
DEMO_ENV = """LUMAPAD_PUBLIC_API_URL=https://relay.example.net
LUMAPAD_APP_API_TOKEN=demo-app-token-0123456789abcdef
LUMAPAD_MAC_SERVICE_TOKEN=demo-service-token-0123456789abcdef
LUMAPAD_PROJECT_ROOT=/home/demo/Projects
"""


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


def take(output):
    os.makedirs(output, exist_ok=True)
    with Desktop(tray="xembed", name="screenshots", tray_width=SCREEN[0]) as d:
        with open(os.path.join(d.repo, ".env"), "w", encoding="utf-8") as f:
            f.write(DEMO_ENV)
        program = d.start_program()
        pid = program.pid

        def icon():
            found = [w for w in d.visible_windows(pid) if w["embedded"]]
            return found[0] if found else None

        tray_icon = wait_until(icon, 60, "the icon in the tray")
        tray_box = (SCREEN[0] - TRAY_SHOWN, 0, TRAY_SHOWN, TRAY_HEIGHT)
        wait_until(lambda: d.screenshot().crop(tray_icon["x"], tray_icon["y"],
                                               tray_icon["width"],
                                               tray_icon["height"]).coloured_fraction() > 0.1,
                   60, "the colour logo")
        settled_crop(d, tray_box, "the tray").save_png(os.path.join(output, "tray.png"))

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
        d.x("xdotool", "mousemove", "--sync", "10", str(SCREEN[1] - 10))
        status = next(item["name"] for item in menu["children"] if "連線狀態" in item["name"])
        if not status.startswith("🟢"):
            raise SystemExit(f"the demo is not healthy: {status}")
        left = popup["x"]
        box = (left, 0, SCREEN[0] - left, popup["y"] + popup["height"])
        settled_crop(d, box, "the menu").save_png(os.path.join(output, "menu.png"))

        # 連線與 Token 設定… is the third enabled item from the bottom.
        for _ in range(3):
            d.key("Up")
        focused = d.a11y_wait(lambda r: r.get("pid") == pid and r["event"] == "focus:" and
                              r["name"] == "連線與 Token 設定…", 60, "the settings item")
        del focused
        known = {w["id"] for w in d.dialogs(pid)}
        d.key("Return")
        settings_tree = d.a11y_wait(lambda r: r.get("pid") == pid and r.get("tree") and
                                    find(r["tree"], "push button", "顯示手機配對 QR"),
                                    60, "the settings dialog")["tree"]
        settings = new_dialog(d, pid, known)
        settled_crop(d, window_box(settings), "the settings dialog").save_png(
            os.path.join(output, "settings.png"))

        button = find(settings_tree, "push button", "顯示手機配對 QR")
        x, y, width, height = button["extents"]
        known.add(settings["id"])
        d.click(x + width // 2, y + height // 2)
        pairing = new_dialog(d, pid, known)
        path = os.path.join(output, "pairing-qr.png")
        settled_crop(d, window_box(pairing), "the pairing window").save_png(path)
        decoded = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True,
                                 text=True).stdout.strip()
        if not decoded.startswith("lumapad://configure?"):
            raise SystemExit(f"the pairing screenshot does not decode to a pairing link: "
                             f"{decoded!r}")

        d.dismiss_dialog(pid, pairing)
        d.dismiss_dialog(pid, settings, key="Escape")
        program.terminate()
    for name in ("tray.png", "menu.png", "settings.png", "pairing-qr.png"):
        print(os.path.join(output, name))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(f"usage: {os.path.basename(sys.argv[0])} <output folder>")
    missing = missing_requirements()
    if missing:
        raise SystemExit("the desktop stack is incomplete, missing " + ", ".join(missing) +
                         " (scripts/setup-debian.sh installs it)")
    take(os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    main()
