#pragma once

#include <span>

#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"

namespace lumapad {

// The tray hosts that need something of their own from the item. Every other host (KDE
// Plasma, XFCE's panel, waybar, MATE, gnome-flashback's applet, ...) reads the item and its
// menu as the protocols say.
enum class TrayHost {
    other,
    gnomeShell,  // GNOME Shell's AppIndicator extension
};

// What one host needs, as data: the item reads these and nothing else about its host.
struct TrayHostQuirks {
    MenuLabelRule labels = MenuLabelRule::mnemonicUnderscore;
    // How the host draws the menu, as far as folding it to the screen counts (TrayHost.cpp).
    MenuMetrics menu;
    // Registered by its service name the item can be destroyed by the host (see TrayHost.cpp);
    // by its object path it is known by the connection's unique name alone.
    bool registerByObjectPath = false;
    // The host opens its own menu on a click and sends Activate only for a double click, with
    // that menu open: a popup of ours would open over it.
    bool ignoreActivate = false;
    // Pauses, in ms, after which a new image is announced again (NewIcon), one after another.
    std::span<const int> iconAnnouncementRepeatsMs;
};

const TrayHostQuirks& quirksOf(TrayHost host);

}  // namespace lumapad
