#!/usr/bin/python3
"""When GTK 3's icon theme, as the panels of MATE and GNOME Flashback use it, finds an icon file
that appears in a theme folder it has already read: the tray item's case, whose host adds the
item's IconThemePath to the default icon theme's search path and looks the icon up by name.

Each case starts from a theme folder holding one picture, read once by a fresh icon theme (its
search path: that folder), then adds a second picture and asks for it the way the hosts do:
at once, after gtk_icon_theme_rescan_if_needed (MATE's and gnome-panel's status notifier host
call it before every lookup), and after GTK's own 5 s re-check of the search path. Prints one
line per case and a JSON summary; needs python3-gi and GTK 3 (no display).

    gtk_icon_rescan.py
"""
import json
import os
import shutil
import tempfile
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

SIZE = 22
PNG = bytes.fromhex(  # a 1x1 opaque pixel
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f0005000201e2265e51"
    "0000000049454e44ae426082")


def theme_folder(root):
    apps = os.path.join(root, "hicolor", f"{SIZE}x{SIZE}", "apps")
    os.makedirs(apps)
    with open(os.path.join(root, "hicolor", "index.theme"), "w") as index:
        index.write(f"[Icon Theme]\nName=Hicolor\nDirectories={SIZE}x{SIZE}/apps\n\n"
                    f"[{SIZE}x{SIZE}/apps]\nSize={SIZE}\nType=Fixed\n")
    return apps


def add(apps, name):
    with open(os.path.join(apps, name + ".png"), "wb") as icon:
        icon.write(PNG)


def found(theme, name):
    return theme.lookup_icon(name, SIZE, 0) is not None


def next_second():
    time.sleep(1.05 - time.time() % 1)


def case(title, after_first_look, touched_when_read=False):
    root = tempfile.mkdtemp()
    try:
        apps = theme_folder(os.path.join(root, "icons"))
        add(apps, "first")
        next_second()
        if touched_when_read:
            os.utime(os.path.join(root, "icons"))
        theme = Gtk.IconTheme.new()
        theme.set_search_path([os.path.join(root, "icons")])
        assert found(theme, "first")
        after_first_look(root, apps)
        result = {"at once": found(theme, "second")}
        theme.rescan_if_needed()
        result["after rescan_if_needed"] = found(theme, "second")
        time.sleep(5.5)
        result["after 5.5 s"] = found(theme, "second")
        print(f"{title:<62} " + "  ".join(f"{k}: {'found' if v else 'missing'}"
                                          for k, v in result.items()))
        return title, result
    finally:
        shutil.rmtree(root)


def main():
    def added(root, apps):
        add(apps, "second")

    def added_and_top_touched(root, apps):
        add(apps, "second")
        next_second()
        os.utime(os.path.join(root, "icons"))

    def added_and_top_touched_same_second(root, apps):
        # The folder on the search path was changed in the second the theme read it, and is
        # touched again within that second: its mtime, in whole seconds, stays the same.
        add(apps, "second")
        os.utime(os.path.join(root, "icons"))

    results = dict([
        case("new file in a size's folder", added),
        case("new file, then the folder on the search path touched", added_and_top_touched),
        case("new file, search-path folder touched in the second it was read",
             added_and_top_touched_same_second, touched_when_read=True),
    ])
    # A folder that joins the search path (gtk_icon_theme_append_search_path, what the hosts do
    # with a new IconThemePath) is read when it joins, whatever was read before.
    root = tempfile.mkdtemp()
    try:
        apps = theme_folder(os.path.join(root, "one"))
        add(apps, "first")
        theme = Gtk.IconTheme.new()
        theme.set_search_path([os.path.join(root, "one")])
        assert found(theme, "first")
        other = theme_folder(os.path.join(root, "two"))
        add(other, "second")
        theme.append_search_path(os.path.join(root, "two"))
        results["a second folder appended to the search path"] = {
            "at once": found(theme, "second")}
        print(f"{'a second folder appended to the search path':<62} at once: "
              f"{'found' if results['a second folder appended to the search path']['at once'] else 'missing'}")
    finally:
        shutil.rmtree(root)
    print(json.dumps({"gtk": "%d.%d.%d" % (Gtk.get_major_version(), Gtk.get_minor_version(),
                                           Gtk.get_micro_version()), "cases": results},
                     indent=2))


if __name__ == "__main__":
    main()
