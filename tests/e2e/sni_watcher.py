#!/usr/bin/python3
"""A StatusNotifierWatcher that is also the one StatusNotifierHost, on the session bus.

Qt 6.4 puts a QSystemTrayIcon on the D-Bus tray only when org.kde.StatusNotifierWatcher
answers the property IsStatusNotifierHostRegistered with true, and it reads that property
through a QDBusInterface, which goes by the object's introspection data: a watcher that does
not declare the property counts as none. dbus-python has no properties, so this object writes
its introspection data and the Properties interface by hand.

Items that register are listed until their bus name loses its owner (the program exits or is
killed), as a desktop's tray drops their icons. Like a real host, the watcher fetches each new
item's menu layout once, so the program has a host that holds its layout.

For tests, org.lumapad.WatcherLog.Events() gives every registration and every item that went,
as (wall-clock time, "registered" | "unregistered", entry, number of items listed after it).

A broken watcher, as a hung panel or another program that holds the name is: with --broken
silent it never answers the host property or a registration, with --broken errors it answers
both with an error; SIGUSR1 mends it (from then on it answers as above).

    sni_watcher.py [--broken silent|errors]     runs until SIGTERM
"""
import os
import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"
INTROSPECTABLE = "org.freedesktop.DBus.Introspectable"

INTROSPECTION = f"""<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="{INTROSPECTABLE}">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="{PROPERTIES}">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="values" type="a{{sv}}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface" type="s" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface" type="s"/>
      <arg name="changed" type="a{{sv}}"/>
      <arg name="invalidated" type="as"/>
    </signal>
  </interface>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, broken=None):
        self.bus = bus
        self.broken = broken  # None, "silent" or "errors"
        self.items = []  # "service/path" entries, in registration order
        self.owners = {}  # entry -> the unique name that owned its service
        self.events = []  # see the module comment
        super().__init__(bus, WATCHER_PATH)
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    @dbus.service.method(INTROSPECTABLE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        return INTROSPECTION if object_path == WATCHER_PATH else "<node/>"

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    def failing(self, error):
        """True when a broken watcher leaves this call: unanswered, or answered with an
        error."""
        if self.broken == "errors":
            error(dbus.exceptions.DBusException("the watcher is broken",
                                                name="org.freedesktop.DBus.Error.Failed"))
        return self.broken is not None

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        if self.failing(error):
            return
        values = self.properties()
        if interface != WATCHER or name not in values:
            error(dbus.exceptions.DBusException(f"no property {interface}.{name}",
                                                name="org.freedesktop.DBus.Error.UnknownProperty"))
            return
        reply(values[name])

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}

    @dbus.service.method(PROPERTIES, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        raise dbus.exceptions.DBusException("read-only",
                                            name="org.freedesktop.DBus.Error.PropertyReadOnly")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, service, sender, reply, error):
        if self.failing(error):
            return
        reply()
        # The StatusNotifierItem protocol lets an item pass its bus name or its object path.
        if service.startswith("/"):
            entry, name, path = sender + service, sender, service
        else:
            entry, name, path = service + "/StatusNotifierItem", service, "/StatusNotifierItem"
        owner = self.bus.get_name_owner(name) if not name.startswith(":") else name
        if entry not in self.items:
            self.items.append(entry)
        self.owners[entry] = owner
        self.log("registered", entry)
        self.StatusNotifierItemRegistered(entry)
        self.PropertiesChanged(WATCHER, {"RegisteredStatusNotifierItems":
                                         dbus.Array(self.items, signature="s")}, [])
        GLib.idle_add(self.hold_layout, name, path)

    def log(self, event, entry):
        self.events.append((time.time(), event, entry, len(self.items)))

    @dbus.service.method("org.lumapad.WatcherLog", in_signature="", out_signature="a(dssu)")
    def Events(self):
        return [(dbus.Double(at), event, entry, dbus.UInt32(count))
                for at, event, entry, count in self.events]

    @dbus.service.method("org.lumapad.WatcherLog", in_signature="s", out_signature="")
    def Drop(self, entry):
        """Lets an item go while its program lives, as a host does whose set-up of it failed
        (GNOME Shell's extension then destroys the item)."""
        if entry in self.items:
            self.items.remove(entry)
            self.owners.pop(entry, None)
            self.log("dropped", entry)
            self.StatusNotifierItemUnregistered(entry)
            self.PropertiesChanged(WATCHER, {"RegisteredStatusNotifierItems":
                                             dbus.Array(self.items, signature="s")}, [])

    @dbus.service.method("org.lumapad.WatcherLog", in_signature="su", out_signature="")
    def Storm(self, entry, count):
        """Tells the item `count` times that it was dropped, as a buggy host might, and keeps
        it listed."""
        for _ in range(count):
            self.StatusNotifierItemUnregistered(entry)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def hold_layout(self, name, path):
        """What a host does with a new item: read its menu object and fetch the layout."""
        def got_menu(menu_path):
            self.bus.call_async(name, menu_path, "com.canonical.dbusmenu", "GetLayout", "iias",
                                (0, -1, []), None, lambda error: None)

        self.bus.call_async(name, path, PROPERTIES, "Get", "ss",
                            ("org.kde.StatusNotifierItem", "Menu"), got_menu, lambda error: None)
        return False

    def name_owner_changed(self, name, old, new):
        if new:
            return
        gone = [entry for entry, owner in self.owners.items() if owner == old or
                entry.split("/", 1)[0] == name]
        for entry in gone:
            self.owners.pop(entry, None)
            if entry in self.items:
                self.items.remove(entry)
                self.log("unregistered", entry)
                self.StatusNotifierItemUnregistered(entry)
        if gone:
            self.PropertiesChanged(WATCHER, {"RegisteredStatusNotifierItems":
                                             dbus.Array(self.items, signature="s")}, [])


def main():
    broken = None
    if sys.argv[1:2] == ["--broken"] and sys.argv[2:3] in (["silent"], ["errors"]):
        broken = sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, broken)

    def mend():
        watcher.broken = None
        return True
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, mend)
    # The host's own name, as a desktop's host announces itself.
    host_name = dbus.service.BusName(f"org.kde.StatusNotifierHost-{os.getpid()}", bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name, host_name, watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
