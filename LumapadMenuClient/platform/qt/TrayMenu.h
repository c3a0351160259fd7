#pragma once

#include <QMenu>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/MenuGroups.h"
#include "platform/qt/TrayMenuText.h"
#include "ports/Menu.h"

namespace lumapad {

// One QMenu showing a Menu value, drawn by Qt. It lives as long as this object and keeps its
// QActions from one render to the next, changing text, enabled, check mark and shortcut in
// place: deleting an open menu would close it under the cursor. Actions are added or removed only
// when the item count changes; a separator that moves turns an existing action into one.
//
// A menu taller than the screen would open a second column (or scroll, which this menu does only
// when nothing else helps): before it opens, fitTo() folds groups (foldableGroups) into submenus
// under their headings, as few as needed for the menu to fit.
class TrayMenu {
  public:
    explicit TrayMenu(std::function<void(MenuAction)> onAction);
    ~TrayMenu();

    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    QMenu* menu() const { return menu_.get(); }
    void render(const Menu& model);
    // Folds as few groups as make the menu at most `height` logical pixels tall (all of them
    // when even that is too tall), or none when it fits flat. Only while the menu is closed: an
    // open menu keeps its shape.
    void fitTo(int height);
    // How many groups are folded now.
    std::size_t foldedGroups() const { return folded_; }

  private:
    void arrange(std::size_t folded);
    void apply(std::size_t index) const;
    void triggered(QAction* action);

    std::function<void(MenuAction)> onAction_;
    std::unique_ptr<QMenu> menu_;
    std::vector<QAction*> actions_;                 // children of menu_, in menu order
    std::vector<MenuItem> items_;                   // what each action shows
    std::vector<MenuGroup> groups_;                 // of items_, in the order they fold
    std::size_t folded_ = 0;                        // the first this many of groups_ are submenus
    std::vector<std::unique_ptr<QMenu>> submenus_;  // the folded groups', in groups_ order
};

}  // namespace lumapad
