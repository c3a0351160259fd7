#pragma once

#include <QPoint>
#include <functional>
#include <memory>

#include "ports/Menu.h"

namespace lumapad {

class TrayMenu;

// The status menu drawn by Qt at a point a tray host names: for a host that sends Activate or
// ContextMenu to the item instead of opening the item's menu itself. Made on the first use.
class TrayPopup {
  public:
    explicit TrayPopup(std::function<void(MenuAction)> onAction);
    ~TrayPopup();

    void setMenu(const Menu& menu);
    void setAccessibleName(const QString& name);
    // Opens the menu at `hostPosition` (device pixels; where that cannot be the icon's, at the
    // pointer), inside the work area and away from the panel (PopupPlacement.h), or closes it
    // when it is open.
    void toggle(QPoint hostPosition);
    void close();

  private:
    TrayMenu& menu();

    std::function<void(MenuAction)> onAction_;
    std::unique_ptr<TrayMenu> menu_;
    Menu model_;
    QString accessibleName_;
};

}  // namespace lumapad
