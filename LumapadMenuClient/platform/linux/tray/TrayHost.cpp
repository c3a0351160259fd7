#include "platform/linux/tray/TrayHost.h"

namespace lumapad {

namespace {

// GNOME Shell's AppIndicator extension converts a bitmap in low-priority idle steps, and a new
// bitmap of the same size that comes while one is still converting is dropped ("still loading,
// ignoring the request"): the older image stays until the next change. On a busy shell that is
// the change right after the item appears (checking, then connected), and the lamp would stay
// grey while connected. So GNOME hears of a new image a few more times, further apart each
// time.
constexpr int kGnomeIconRepeatsMs[] = {1000, 2000, 4000, 8000};

// Every host draws our menu itself, and none draws a menu taller than its screen whole: GTK's
// (XFCE's panel, MATE's, Flashback's and Cinnamon's applets, waybar) scroll it behind arrows,
// Qt's (LXQt) open a second column, Plasma's covers its panel. So the menu folds to the screen
// everywhere, by rows counted taller than any of these draws them: at scale 1 with the 10 pt
// Noto Sans CJK a Chinese desktop draws with (CJK faces have tall lines), 28 px a row in GTK's
// Adwaita and in Plasma's Breeze, 25 px in Qt's Fusion, separators of up to 8 px and frames of
// up to 12 px; a theme with roomier rows still fits.
const TrayHostQuirks kOther{
    .menu = {.row = 32, .separator = 13, .chrome = 24, .submenusInPlace = false},
    .iconAnnouncementRepeatsMs = {},
};

// GNOME's extension also watches an item registered by its service name with a name watcher of
// its own, whose first report resets the item's Id and Menu while the item's proxy is still
// being set up; on a busy machine that set-up then fails and the item is destroyed.
const TrayHostQuirks kGnomeShell{
    .labels = MenuLabelRule::firstLoneUnderscoreDropped,
    // GNOME Shell 43's extension: its PopupMenuItem and separator rows in the default theme,
    // the menu's own padding; it opens a submenu in place, below its row, and does not scroll
    // the top level.
    .menu = {.row = 41, .separator = 13, .chrome = 24, .submenusInPlace = true},
    .registerByObjectPath = true,
    .ignoreActivate = true,
    .iconAnnouncementRepeatsMs = kGnomeIconRepeatsMs,
};

}  // namespace

const TrayHostQuirks& quirksOf(TrayHost host) {
    switch (host) {
        case TrayHost::gnomeShell:
            return kGnomeShell;
        case TrayHost::other:
            break;
    }
    return kOther;
}

}  // namespace lumapad
