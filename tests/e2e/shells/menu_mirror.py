#!/usr/bin/python3
"""The program's dbusmenu as a tray host keeps it: from its signals alone, compared with what
GetLayout says at the same moment.

A host reads the whole menu once, when the item appears, and from then on only what the
signals make it read. Two kinds of host are mirrored, both from the item's first moment:

- "reread" (libdbusmenu-glib, libdbusmenu-qt): LayoutUpdated makes it read the whole layout
  with every property again; ItemsPropertiesUpdated patches the entries it holds.
- "shape" (GNOME Shell's AppIndicator extension, dbusMenu.js): LayoutUpdated makes it read the
  layout with only "type" and "children-display", which it sets on the entries it holds (it
  drops the ids that went); only an id new to it gets all its properties
  (GetGroupProperties, batched at idle); ItemsPropertiesUpdated patches the entries it holds.
  Signals that come while a layout read is on its way make one more read after it.

Run as a process of its own (`menu_mirror.py <bus address>`: its own connection and GLib
loop, so nothing the test does delays a signal), it follows the first item whose name starts
with what a line "follow <prefix>" on its input says, and answers each line "dump" with one
JSON line: the item's name, both mirrors and the layout as GetLayout gives it now.
MenuMirror starts it and compares.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

MENU = "com.canonical.dbusmenu"
ITEM = "org.kde.StatusNotifierItem"
SHAPE = ["type", "children-display"]


# --- the mirror process ----------------------------------------------------------------------

def serve(address):
    from gi.repository import Gio, GLib

    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    state = {"prefix": None, "name": None, "owner": None, "path": None, "gone": False,
             "errors": []}
    reread = {"tree": None}
    # The GNOME extension's store: id -> properties, id -> child ids.
    shape = {"props": {0: {"children-display": "submenu"}}, "children": {0: []},
             "reading": False, "again": False, "wanted": set(), "fetching": False}

    def call(method, args, signature, done):
        def finished(connection, result):
            try:
                done(connection.call_finish(result).unpack())
            except GLib.Error as error:
                state["errors"].append(f"{method}: {error.message}")
        bus.call(state["owner"], state["path"], MENU, method,
                 GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE, 10000, None,
                 finished)

    def plain(node):
        node_id, props, children = node
        return [node_id, dict(props), [plain(c) for c in children]]

    # "reread"
    def reread_layout():
        call("GetLayout", (0, -1, []), "(iias)",
             lambda reply: reread.update(tree=plain(reply[1])))

    # "shape"
    def shape_layout():
        if shape["reading"]:
            shape["again"] = True
            return
        shape["reading"], shape["again"] = True, False

        def read(reply):
            seen = set()

            def apply(node):
                node_id, props, children = node
                ids = [c[0] for c in children]
                for child in children:
                    apply(child)
                seen.add(node_id)
                if node_id in shape["props"]:
                    shape["props"][node_id].update(dict(props))
                else:
                    shape["props"][node_id] = dict(props)
                    shape["wanted"].add(node_id)
                shape["children"][node_id] = ids

            apply(reply[1])
            for gone in set(shape["props"]) - seen:
                shape["props"].pop(gone)
                shape["children"].pop(gone, None)
            fetch_soon()
            shape["reading"] = False
            if shape["again"]:
                shape_layout()
        call("GetLayout", (0, -1, SHAPE), "(iias)", read)

    def fetch_soon():
        if shape["wanted"] and not shape["fetching"]:
            shape["fetching"] = True
            GLib.idle_add(fetch, priority=GLib.PRIORITY_DEFAULT_IDLE)

    def fetch():
        ids, shape["fetching"] = sorted(shape["wanted"]), False
        shape["wanted"].clear()

        def got(reply):
            for node_id, props in reply[0]:
                if node_id in shape["props"]:
                    shape["props"][node_id].update(dict(props))
        call("GetGroupProperties", (ids, []), "(aias)", got)
        return False

    def shape_tree(node_id=0):
        return [node_id, shape["props"].get(node_id, {}),
                [shape_tree(c) for c in shape["children"].get(node_id, [])]]

    def patch(updated, removed):
        def walk(node, todo):
            todo(node)
            for child in node[2]:
                walk(child, todo)

        for node_id, props in updated:
            if reread["tree"]:
                walk(reread["tree"], lambda n: n[1].update(props) if n[0] == node_id else None)
            if node_id in shape["props"]:
                shape["props"][node_id].update(props)
        for node_id, names in removed:
            for name in names:
                if reread["tree"]:
                    walk(reread["tree"],
                         lambda n: n[1].pop(name, None) if n[0] == node_id else None)
                if node_id in shape["props"]:
                    shape["props"][node_id].pop(name, None)

    def on_menu_signal(connection, sender, path, interface, member, parameters):
        if path != state["path"]:
            return  # before the first read (which covers it), or another object
        signature = parameters.get_type_string()
        if member == "LayoutUpdated" and signature == "(ui)":
            reread_layout()
            shape_layout()
        elif member == "ItemsPropertiesUpdated" and signature == "(a(ia{sv})a(ias))":
            updated, removed = parameters.unpack()
            patch(updated, removed)
        else:
            state["errors"].append(f"{member} with the signature {signature}")

    def follow(name):
        if state["name"]:
            return
        state["name"] = name
        try:
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner",
                                  GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                                  10000, None).unpack()[0]
        except GLib.Error as error:
            state["errors"].append(f"GetNameOwner: {error.message}")
            state["gone"] = True
            return
        state["owner"] = owner
        # Subscribed before the first read: no change after that read can be missed.
        bus.signal_subscribe(owner, MENU, None, None, None, Gio.DBusSignalFlags.NONE,
                             on_menu_signal)
        find_menu(600)

    def find_menu(tries):
        """The item's Menu, and then the first reads. The program owns its name a moment
        before its objects are on the bus: asked again every 100 ms until they are."""
        def answered(connection, result):
            try:
                menu = connection.call_finish(result).unpack()[0]
            except GLib.Error as error:
                if tries > 1 and not state["gone"]:
                    GLib.timeout_add(100, lambda: find_menu(tries - 1) and False)
                else:
                    state["errors"].append(f"the item's Menu: {error.message}")
                return
            state["path"] = menu
            reread_layout()
            shape_layout()
        bus.call(state["owner"], "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (ITEM, "Menu")), None, Gio.DBusCallFlags.NONE, 10000, None,
                 answered)

    def on_owner(connection, sender, path, interface, member, parameters):
        name, old, new = parameters.unpack()
        if not state["prefix"] or not name.startswith(state["prefix"]):
            return
        if new and not state["name"]:
            follow(name)
        elif not new and name == state["name"]:
            state["gone"] = True

    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_owner)

    def follow_first(prefix):
        state["prefix"] = prefix
        names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ListNames", None, None,
                              Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        for name in names:
            if name.startswith(prefix):
                follow(name)
                break

    def reference():
        if not state["path"] or state["gone"]:
            return None
        try:
            reply = bus.call_sync(state["owner"], state["path"], MENU, "GetLayout",
                                  GLib.Variant("(iias)", (0, -1, [])), None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()
        except GLib.Error as error:
            state["errors"].append(f"GetLayout: {error.message}")
            return None
        return plain(reply[1])

    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        # An error here is told to the test, and the loop goes on answering.
        if line.startswith("follow "):
            try:
                follow_first(line.split(" ", 1)[1].strip())
            except Exception as error:  # noqa: BLE001
                state["errors"].append(f"follow: {error!r}")
            return True
        try:
            answer = {"name": state["name"], "gone": state["gone"], "reread": reread["tree"],
                      "shape": shape_tree() if state["path"] else None, "layout": reference(),
                      "errors": state["errors"][-5:]}
        except Exception as error:  # noqa: BLE001
            answer = {"name": state["name"], "gone": state["gone"], "failed": repr(error),
                      "errors": state["errors"][-5:]}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    print("ready", flush=True)
    loop.run()


# --- the test's side -------------------------------------------------------------------------

def differences(mirror, layout, where="menu"):
    """What `mirror` (a tree as [id, properties, children]) holds that differs from `layout`,
    as lines of text; empty when they are the same."""
    if mirror is None:
        return [f"{where}: nothing held"]
    found = []
    if mirror[0] != layout[0]:
        return [f"{where}: id {mirror[0]} where the program has {layout[0]}"]
    label = layout[1].get("label", "")
    here = f"{where}/{layout[0]} {label!r}"
    for key in sorted(set(mirror[1]) | set(layout[1])):
        if mirror[1].get(key) != layout[1].get(key):
            found.append(f"{here}: {key} is {mirror[1].get(key)!r}, "
                         f"the program has {layout[1].get(key)!r}")
    ids, program_ids = [c[0] for c in mirror[2]], [c[0] for c in layout[2]]
    if ids != program_ids:
        found.append(f"{here}: children {ids}, the program has {program_ids}")
    else:
        for held, child in zip(mirror[2], layout[2]):
            found.extend(differences(held, child, here))
    return found


class MenuMirror:
    """The mirror process on `session`'s bus, started before the program."""

    def __init__(self, session):
        from desktop import read_line  # noqa: E402 - the e2e folder is on the path here
        self._read_line = read_line
        with open(os.path.join(session.logs, "menu-mirror.log"), "ab") as log:
            self.process = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), session.bus_address],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
        session.processes.append(("menu-mirror", self.process))
        if read_line(self.process.stdout, 60, "the menu mirror to start").strip() != "ready":
            raise AssertionError("the menu mirror did not start")

    def follow(self, pid):
        """Follows the item of the program `pid` from its first moment: told right after the
        program was started, long before it is on the bus."""
        self.process.stdin.write(f"follow org.kde.StatusNotifierItem-{pid}-\n")
        self.process.stdin.flush()

    def dump(self):
        self.process.stdin.write("dump\n")
        self.process.stdin.flush()
        return json.loads(self._read_line(self.process.stdout, 30, "the menu mirror's answer"))

    def check(self, what, timeout):
        """Both mirrors hold exactly the program's menu, within `timeout` seconds (the reads a
        signal started may still be on their way). Returns False where the program has no
        D-Bus menu."""
        import time
        deadline = time.monotonic() + timeout
        while True:
            state = self.dump()
            if "failed" in state:
                raise AssertionError(f"{what}: the menu mirror failed: {state['failed']}")
            if state["name"] is None or state["gone"]:
                return False
            if state["layout"] is None:  # the item's objects not on the bus yet
                if time.monotonic() >= deadline:
                    raise AssertionError(f"{what}: the program's menu was not readable: "
                                         f"{state['errors']}")
                time.sleep(0.1)
                continue
            found = [f"{kind}: {line}" for kind in ("reread", "shape")
                     for line in differences(state[kind], state["layout"])]
            if not found:
                return True
            if time.monotonic() >= deadline:
                raise AssertionError(f"{what}: a host that keeps the menu from its signals "
                                     "holds another menu than the program's:\n" +
                                     "\n".join(found[:20]) +
                                     (f"\nerrors: {state['errors']}" if state["errors"] else ""))
            time.sleep(0.1)


if __name__ == "__main__":
    serve(sys.argv[1])
