#pragma once

namespace lumapad {

// How a QSystemTrayIcon reaches the desktop. Qt's Unix platform themes decide once per process,
// when the first tray icon is made: the StatusNotifierItem protocol over D-Bus when a
// StatusNotifierWatcher with a registered host is on the session bus (the host then draws the
// menu from Qt's dbusmenu export), else the XEmbed tray (Qt draws the menu itself). The program
// makes its tray icons only while no watcher is up (LinuxStatusItem), so they are XEmbed ones.
enum class TrayProtocol { xembed, statusNotifier };

}  // namespace lumapad
