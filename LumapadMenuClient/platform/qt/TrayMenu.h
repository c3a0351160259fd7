#pragma once

#include <QMenu>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/TrayMenuText.h"
#include "ports/Menu.h"

namespace lumapad {

// One QMenu showing a Menu value, drawn by Qt. It lives as long as this object and keeps its
// QActions from one render to the next, changing text, enabled, check mark and shortcut in
// place: deleting an open menu would close it under the cursor. Actions are added or removed only
// when the item count changes; a separator that moves turns an existing action into one.
class TrayMenu {
  public:
    explicit TrayMenu(std::function<void(MenuAction)> onAction);
    ~TrayMenu();

    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    QMenu* menu() const { return menu_.get(); }
    void render(const Menu& model);

  private:
    void apply(QAction* action, const MenuItem& item) const;
    void triggered(QAction* action);

    std::function<void(MenuAction)> onAction_;
    std::unique_ptr<QMenu> menu_;
    std::vector<QAction*> actions_;  // children of menu_, in menu order
    std::vector<MenuItem> items_;    // what each action shows
};

}  // namespace lumapad
