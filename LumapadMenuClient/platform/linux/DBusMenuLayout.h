#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "ports/Menu.h"

namespace lumapad {

// How the host that draws the dbusmenu reads '_' in a label.
enum class MenuLabelRule {
    // libdbusmenu-gtk (waybar, XFCE's panel) and libdbusmenu-qt (KDE Plasma): '_' marks the
    // next character as the mnemonic and is not shown, "__" is one '_', '&' is literal.
    mnemonicUnderscore,
    // GNOME Shell's AppIndicator extension: it removes only the first '_' that is followed by
    // a character other than '_', leaves every "__" as it is and shows '&' literally.
    firstLoneUnderscoreDropped,
};

// The label that makes a host reading labels by `rule` show `title` as written.
QString dbusMenuLabel(const QString& title, MenuLabelRule rule);

// One dbusmenu item. The root has id 0; every other id says what the entry is, never where it
// stands: an entry with an action is named by its action, a read-only one by its MenuRow, a
// separator by how many came before it. So an id that a host holds from an older menu names
// the same entry in the new one, or none at all.
struct DBusMenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<DBusMenuNode> children;
};

// The id of `menu.items[index]` (the same rule as dbusMenuTree).
int dbusMenuId(const Menu& menu, std::size_t index);

// The dbusmenu tree of `menu`. With `foldToHeight` > 0, each group that starts with a heading
// (a read-only entry without a check mark after a separator, or the first one; the status board
// under its status line) becomes a submenu under the heading's text, from the last group up,
// until the menu fits that many pixels as GNOME draws it, with any one submenu open in it.
DBusMenuNode dbusMenuTree(const Menu& menu, MenuLabelRule rule, int foldToHeight = 0);

// The height in pixels of the top level of `tree` as GNOME's extension draws it (about 41 px
// a row, and it does not scroll a menu taller than the screen).
int gnomeMenuHeight(const DBusMenuNode& tree);

// The same with its tallest submenu open: GNOME's extension opens a submenu in place, below its
// row inside the menu, and scrolls it within what is left of the screen's height.
int gnomeOpenedMenuHeight(const DBusMenuNode& tree);

// What a host must hear to go from `before` to `after`: a new layout when the ids, their order,
// their nesting or a kind changed; and, whether it did or not, the properties that changed or
// went of every id that both trees have (a host may re-read only the shape of the entries it
// holds).
struct DBusMenuChange {
    bool layoutChanged = false;
    QList<QPair<int, QVariantMap>> updated;
    QList<QPair<int, QStringList>> removed;
};
DBusMenuChange dbusMenuChange(const DBusMenuNode& before, const DBusMenuNode& after);

// The shortcut property of a key equivalent, in the tokens Qt's own exporter sends (which
// libdbusmenu-qt reads back): [["Control", "L"]], [["Control", "Shift", "R"]],
// [["Control", ","]]. Empty gives none.
QList<QStringList> dbusMenuShortcut(const QString& keyEquivalent);

}  // namespace lumapad
