"""The rows GNOME Shell draws in the program's menu, read from the shell itself.

GNOME Shell draws the menu of an AppIndicator item with its own menu objects; the test's own
extension (gnome_menu_probe/, installed in the session user's extensions folder) tells over
D-Bus which rows they show now, with their text, greyed state, check mark and place on the
screen. DrawnRows opens the menu and each of its groups as a user does, by clicks on the places
the shell gives, and compares what each opened group shows with the program's menu.
"""
import json
import os
import re
import subprocess

from shells import GUARD, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = "lumapad-menu-probe@tests.lumapad"
PROBE_NAME = "org.lumapad.test.MenuProbe"
SETTLE = 15  # seconds for the shell to show what the program sent (reads on their way)


def install_probe(session):
    """Into the session user's extensions folder, before the tree is given to the user: the
    module format of the installed shell (ES modules from GNOME 45 on) around the probe,
    with the shell's version in its metadata (the shell loads no extension without it)."""
    version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    major = int(version.split(".")[0])
    source = os.path.join(HERE, "gnome_menu_probe")
    with open(os.path.join(source, "metadata.json"), encoding="utf-8") as f:
        metadata = dict(json.load(f), **{"shell-version": [str(major)]})
    with open(os.path.join(source, "extension-45.js" if major >= 45 else "extension-43.js"),
              encoding="utf-8") as f:
        module = f.read()
    with open(os.path.join(source, "menus.js"), encoding="utf-8") as f:
        module = module.replace("// @MENUS@\n", f.read())
    target = os.path.join(session.home, ".local", "share", "gnome-shell", "extensions", PROBE)
    os.makedirs(target)
    with open(os.path.join(target, "metadata.json"), "w", encoding="utf-8") as f:
        json.dump(metadata, f)
    with open(os.path.join(target, "extension.js"), "w", encoding="utf-8") as f:
        f.write(module)


def gnome_shows(label):
    """What GNOME's extension shows for a dbusmenu label: label.replace(/_([^_])/, '$1')."""
    return re.sub(r"_([^_])", r"\1", label, count=1)


def program_rows(item):
    """The program's menu as GNOME should draw it: (text, enabled, checked, rows of a
    submenu) for each entry shown, separators left out."""
    _, (_, _, children) = item.menu().GetLayout(0, -1, [], dbus_interface=item.MENU,
                                               signature="iias")

    def walk(nodes):
        rows = []
        for _, props, sub in nodes:
            props = {str(k): v for k, v in props.items()}
            if str(props.get("type", "standard")) == "separator" or \
                    not bool(props.get("visible", True)):
                continue
            checked = str(props.get("toggle-type", "")) == "checkmark" and \
                int(props.get("toggle-state", 0)) == 1
            rows.append((gnome_shows(str(props.get("label", ""))),
                         bool(props.get("enabled", True)), checked, walk(sub)))
        return rows

    return walk(children)


def drawn(rows):
    """The rows the shell shows now, as program_rows has them (a closed submenu's rows are
    not shown: an empty list)."""
    return [(row["label"], row["sensitive"], row["checked"],
             drawn(row["rows"]) if row.get("open") else [])
            for row in rows if row["kind"] != "separator" and row["drawn"]]


def shown_as(expected, opened):
    """`expected` (program_rows) as the shell should show it with only the submenu at
    `opened` (an index, or None) open."""
    return [(label, enabled, checked, shown_as(sub, None) if index == opened else [])
            for index, (label, enabled, checked, sub) in enumerate(expected)]


class DrawnRows:
    """Mixed into GNOME's ShellTests: after each step, the rows the shell draws in every group
    of the program's menu, opened one after the other, are the program's."""

    def probed_menu(self):
        """The shell's view of the program's menu (from the probe), or None."""
        probe = self.d.bus().get_object(PROBE_NAME, "/org/lumapad/test/MenuProbe",
                                        introspect=False)
        menus = json.loads(str(probe.Menus(dbus_interface=PROBE_NAME)))
        item = self.program_item()
        owner = str(self.d.bus().get_name_owner(item.name)) if item else None
        found = [m for m in menus if m["bus"] in (owner, getattr(item, "name", None))]
        return found[0] if found else None

    def menu_drawn(self, step):
        d = self.d
        item = self.program_item()
        menu = wait_until(self.probed_menu, GUARD, "the program's menu in the shell")
        x, y, w, h = menu["button"]
        d.move_away()
        d.click(x + w // 2, y + h // 2)
        try:
            wait_until(lambda: (self.probed_menu() or {}).get("open"), GUARD,
                       f"the menu to open ({step})")
            self.rows_are_the_programs(step, item, None, None)
            groups = [i for i, row in enumerate(program_rows(item)) if row[3]]
            for index in groups:
                self.click_group(step, index, True)
                try:
                    self.rows_are_the_programs(step, item, index, f"rows-{step}-{index}")
                finally:
                    # Closed again: the extension would open it with the menu next time.
                    self.click_group(step, index, False)
        finally:
            d.dismiss_menu()
            wait_until(lambda: not (self.probed_menu() or {}).get("open"), GUARD,
                       f"the menu to close ({step})")

    def click_group(self, step, index, opened):
        """Clicks the heading of the group at `index` (of the rows shown) near its right end,
        where its arrow is (away from a notification banner in the middle of the top), until
        the shell shows it open (or closed)."""
        d = self.d

        def heading():
            rows = [r for r in self.probed_menu()["rows"] if r["kind"] != "separator"]
            return rows[index]

        # Where the shell has placed it once the menu holds still: a group that just closed
        # moved the rows below it, and the shell places them at its next frame.
        last = {"box": None}

        def still():
            box = heading()["box"]
            same, last["box"] = box == last["box"], box
            return box if same else None

        x, y, w, h = wait_until(still, GUARD // 6, "the menu to hold still", interval=0.1)
        what = f"the group {heading()['label']} to {'open' if opened else 'close'} ({step})"
        # Again when a click went nowhere: the extension rebuilds a row when the program's
        # menu changes shape, and a click during that is lost (a user clicks again). Never
        # twice on one point: xdotool's synchronous move to where the pointer already is
        # waits for a motion that never comes.
        # Only a click the group did not take is given again: one that was taken but is slow to
        # draw (a loaded machine) would be undone by a second click.
        for attempt in range(3):
            d.click(x + w - 40 - 10 * attempt - (0 if opened else 5), y + h // 2)
            try:
                wait_until(lambda: heading().get("open") == opened, GUARD // 6, what)
                break
            except AssertionError:
                if attempt == 2:
                    d.save(d.screenshot(), f"rows-{step}-{index}-{'open' if opened else 'close'}"
                           "-none")
                    raise
        if opened:
            wait_until(lambda: all(r["drawn"] for r in heading()["rows"]), GUARD,
                       f"the rows of {what}")

    def rows_are_the_programs(self, step, item, opened, name):
        state = {}

        def same():
            state["expected"] = shown_as(program_rows(item), opened)
            state["drawn"] = drawn(self.probed_menu()["rows"])
            return state["drawn"] == state["expected"]

        try:
            wait_until(same, SETTLE, "the shell to draw the program's rows")
        except AssertionError:
            self.d.save(self.d.screenshot(), f"{name or f'rows-{step}'}-wrong")
            lines = [f"  drawn {d!r}\n  sent  {e!r}" for d, e in
                     zip(flatten(state["drawn"]), flatten(state["expected"])) if d != e]
            raise AssertionError(f"after {step}, GNOME Shell draws other rows than the "
                                 f"program's menu has:\n" + "\n".join(lines[:12]) +
                                 f"\n  ({len(flatten(state['drawn']))} rows drawn, "
                                 f"{len(flatten(state['expected']))} sent)") from None
        if name:
            self.d.save(self.d.screenshot(), name)


def flatten(rows):
    flat = []
    for label, enabled, checked, sub in rows:
        flat.append((label, enabled, checked))
        flat.extend(flatten(sub))
    return flat
