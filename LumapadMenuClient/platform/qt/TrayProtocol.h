#pragma once

namespace lumapad {

// How Qt 6 puts QSystemTrayIcon on the desktop. Qt's Unix platform themes decide once per
// process, when the first tray icon is made: the StatusNotifierItem protocol over D-Bus when a
// StatusNotifierWatcher with a registered host is on the session bus (the host then draws the
// menu from Qt's dbusmenu export), else the XEmbed tray (Qt draws the menu itself).
enum class TrayProtocol { xembed, statusNotifier };

// Asks the session bus the question Qt asks. Call it on the main thread right before the
// first QSystemTrayIcon is made, so both answers come from the same moment.
TrayProtocol detectTrayProtocol();

}  // namespace lumapad
