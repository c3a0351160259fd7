#!/usr/bin/python3
"""The lamp on first sight, start after start: a fresh session of a shell each round (its panel,
a fresh runtime folder, so a fresh icon theme folder, as at a login), the program started with
the demo backend failing, and what the panel draws for it read from screenshots: the first
picture it shows (the grey lamp, or a host's "missing image" icon), then, once the backend is
healthy again and the next 20 s refresh has run, the lamp in colour: a picture the host had not
been shown when it first read the item's icon folder. A round passes when both are the lamp;
the crops of each round are saved and put side by side for a person to look at.

    first_sight.py mate tray|indicator [rounds]
    first_sight.py flashback sni [rounds]

Run it as the shell tests run (root, in private namespaces):
    LUMAPAD_PROGRAM=<build>/LumapadMenuClient/LumapadMenuClient LUMAPAD_SHELL_OUTPUT=/tmp/shots \\
        tests/fixtures/in-private-namespace.sh /usr/bin/python3 tests/e2e/shells/first_sight.py \\
        mate indicator 10
"""
import importlib
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import shells  # noqa: E402
from shells import GUARD, changed_box, new_colour_box, wait_until  # noqa: E402

SESSIONS = {"mate": ("test_mate", "Mate"), "flashback": ("test_flashback", "Flashback")}
HOLD_STILL = 0.5  # s: a picture the panel has finished drawing


def lamp_like(image, box):
    """Whether the drawing in `box` is one of the lamp's two pictures: the logo is a rounded
    square filled edge to edge (coloured, or grey with the same shape), where GTK's missing-image
    icon is a light page with a small mark. A share of the box's pixels that differ clearly from
    the panel's own colour around it, and dark enough to be the logo's fill."""
    x, y, w, h = box
    crop = image.crop(x, y, w, h)
    pixels = list(crop.pixels())
    filled = sum(1 for r, g, b in pixels if min(r, g, b) < 200 and max(r, g, b) - min(r, g, b)
                 > 40 or (r + g + b) / 3 < 150)
    return filled / max(1, len(pixels)) >= 0.3


def first_picture(d, before, strip):
    """The panel once something of the program's has appeared in the strip and it holds still.
    (A host may move its other icons and the clock aside for it: only the later coloured lamp
    tells where the icon is.)"""
    def settled():
        shot = d.screenshot()
        if not changed_box(before, shot, strip):
            return None
        time.sleep(HOLD_STILL)
        again = d.screenshot()
        return again if changed_box(shot, again, strip) is None else None
    return wait_until(settled, GUARD, "the program's first picture in the panel")


def one_round(session_class, variant, number, output):
    d = session_class(variant)
    result = {"round": number}
    try:
        d.open()
        panel = strip = d.panel_strip()

        def drawn():
            shot = d.screenshot()
            return shot if d.panel_drawn(shot.crop(*panel)) else None
        wait_until(drawn, GUARD, "the panel drawn")
        d.ready()

        def at_rest():
            shot = d.screenshot()
            time.sleep(1)
            again = d.screenshot()
            return again if changed_box(shot, again, strip) is None else None
        # The panel's applets come one after another: the picture without the program is the
        # one that holds still.
        before = wait_until(at_rest, GUARD, "the panel at rest")
        d.demo_mode("fail-service")
        started = time.monotonic()
        d.start_program()
        first = first_picture(d, before, strip)
        result["first_after_s"] = round(time.monotonic() - started, 2)
        # The red lamp of the first refresh (grey too) has settled; the colour comes later.
        time.sleep(3)
        d.demo_mode("healthy")

        def coloured():
            image = d.screenshot()
            found = new_colour_box(before, image, strip)
            return (found, image) if found else None
        try:
            box, shot = wait_until(coloured, shells.NEXT_REFRESH, "the lamp in colour")
            result["colour_after_s"] = round(time.monotonic() - started, 2)
            around = (max(0, box[0] - 4), max(0, box[1] - 4), box[2] + 8, box[3] + 8)
            first.crop(*around).save_png(os.path.join(output, f"round-{number:02d}-first.png"))
            shot.crop(*around).save_png(os.path.join(output, f"round-{number:02d}-lamp.png"))
            result["first_is_lamp"] = lamp_like(first, box)
        except shells.Timeout:
            result["colour_after_s"] = None
            result["first_is_lamp"] = None
            first.crop(*strip).save_png(os.path.join(output, f"round-{number:02d}-first.png"))
            d.screenshot().crop(*strip).save_png(
                os.path.join(output, f"round-{number:02d}-no-lamp.png"))
        result["passed"] = bool(result["first_is_lamp"] and result["colour_after_s"])
    except Exception as error:  # noqa: BLE001 - a round that could not run is a failed round
        result["passed"] = False
        result["error"] = repr(error)
        d.dump_logs()
    finally:
        d.close()
    return result


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SESSIONS:
        sys.exit(__doc__)
    module, name = SESSIONS[sys.argv[1]]
    variant = sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    session_class = getattr(importlib.import_module(module), name)
    output = os.path.join(shells.OUTPUT, f"first-sight-{sys.argv[1]}-{variant}")
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    results = []
    for number in range(1, rounds + 1):
        results.append(one_round(session_class, variant, number, output))
        print(json.dumps(results[-1]), flush=True)
    # One sheet per host: each round's first picture above its coloured lamp.
    crops = sorted(f for f in os.listdir(output) if f.startswith("round-"))
    if crops and subprocess.run(["which", "montage"], capture_output=True).returncode == 0:
        subprocess.run(["montage", *[os.path.join(output, f) for f in crops], "-tile",
                        f"{2}x{rounds}", "-geometry", "+6+6", "-background", "white",
                        os.path.join(output, "sheet.png")], check=False)
    passed = sum(1 for r in results if r["passed"])
    print(json.dumps({"shell": sys.argv[1], "variant": variant, "rounds": rounds,
                      "passed": passed}))
    return 0 if passed == rounds else 1


if __name__ == "__main__":
    sys.exit(main())
