#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "ports/Menu.h"

namespace lumapad {

// Who draws the dbusmenu, as far as the label and the menu's height go.
enum class MenuHost {
    // libdbusmenu-gtk (waybar, XFCE's panel) and libdbusmenu-qt (KDE Plasma): '_' marks the
    // next character as the mnemonic and is not shown, "__" is one '_', '&' is literal.
    mnemonicUnderscore,
    // GNOME Shell's AppIndicator extension: it removes only the first '_' that is followed by
    // a character other than '_', leaves every "__" as it is and shows '&' literally; it draws
    // about 41 px per row and does not scroll a menu taller than the screen.
    gnomeShell,
};

// The label that makes `host` show `title` as written.
QString dbusMenuLabel(const QString& title, MenuHost host);

// One dbusmenu item: the root has id 0, the menu's own item at index i has id i + 1 (stable
// for as long as the item count stays), a folded group takes the id of its heading.
struct DBusMenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<DBusMenuNode> children;
};

// The dbusmenu tree of `menu`. `foldGroups` turns each group that starts with a heading (a
// disabled plain entry after a separator, or the first one) into a submenu under the heading's
// text, from the last group up, until the menu fits `availableHeight` pixels as GNOME draws
// it; 0 keeps it flat.
DBusMenuNode dbusMenuTree(const Menu& menu, MenuHost host, int availableHeight = 0);

// The height in pixels of the top level of `tree` as GNOME's extension draws it.
int gnomeMenuHeight(const DBusMenuNode& tree);

// The shortcut property of a key equivalent, in the tokens Qt's own exporter sends (which
// libdbusmenu-qt reads back): [["Control", "L"]], [["Control", "Shift", "R"]],
// [["Control", ","]]. Empty gives none.
QList<QStringList> dbusMenuShortcut(const QString& keyEquivalent);

}  // namespace lumapad
