#include "platform/linux/TrayHost.h"

namespace lumapad {

namespace {

// GNOME Shell's AppIndicator extension converts a bitmap in low-priority idle steps, and a new
// bitmap of the same size that comes while one is still converting is dropped ("still loading,
// ignoring the request"): the older image stays until the next change. On a busy shell that is
// the change right after the item appears (checking, then connected), and the lamp would stay
// grey while connected. So GNOME hears of a new image a few more times, further apart each
// time.
constexpr int kGnomeIconRepeatsMs[] = {1000, 2000, 4000, 8000};

const TrayHostQuirks kOther{};

// GNOME's extension also watches an item registered by its service name with a name watcher of
// its own, whose first report resets the item's Id and Menu while the item's proxy is still
// being set up; on a busy machine that set-up then fails and the item is destroyed.
const TrayHostQuirks kGnomeShell{
    .labels = MenuLabelRule::firstLoneUnderscoreDropped,
    .foldMenuToScreen = true,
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
