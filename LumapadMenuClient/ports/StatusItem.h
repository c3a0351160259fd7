#pragma once

// The tray (menu-bar) icon and the bar that makes it.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ports/Image.h"
#include "ports/Menu.h"

namespace lumapad {

// The program's one icon in the tray (menu bar).
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    // Image only, no text beside it. No image shows an empty square.
    virtual void setImage(const std::optional<Image>& image) = 0;
    // Every picture setImage may be given from now on. A tray whose host reads the pictures by
    // name from files puts them all in place before it names the first one (a host may list the
    // files only once); other trays need nothing.
    virtual void preloadImages(const std::vector<Image>& images) { Q_UNUSED(images); }
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    virtual void setAccessibilityLabel(const QString& text) = 0;
    // Replaces what the menu shows; an open menu is updated in place.
    virtual void setMenu(const Menu& menu) = 0;
    // Whether a tray host currently shows the item (false on a desktop without a tray).
    virtual bool isHostAvailable() const = 0;
    // Takes the item out of the tray now, before the program's last seconds (the backend stop);
    // a restarted instance must never find it beside its own. Later calls change nothing
    // visible.
    virtual void remove() = 0;
};

class StatusBar {
  public:
    virtual ~StatusBar() = default;
    // A square item; `onAction` receives every menu item the user chooses, on the main thread.
    virtual std::unique_ptr<StatusItem> makeStatusItem(
        std::function<void(MenuAction)> onAction) = 0;
};

}  // namespace lumapad
