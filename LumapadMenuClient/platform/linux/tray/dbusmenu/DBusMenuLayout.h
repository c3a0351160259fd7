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

// How a host draws a dbusmenu, in the host's own logical pixels: what folding counts.
struct MenuMetrics {
    int row = 0;        // an entry
    int separator = 0;  // a separator line with its margins
    int chrome = 0;     // the menu's frame and padding, top and bottom together
    // A submenu opens inside the menu, below its row, and the menu grows by it (GNOME Shell's
    // extension); otherwise it opens beside its row as a menu of its own (GTK, Qt).
    bool submenusInPlace = false;
    bool operator==(const MenuMetrics&) const = default;
};

// The height of the screen a menu may take, and how the host draws it. A height of 0 keeps
// the menu flat.
struct MenuFit {
    int availableHeight = 0;
    MenuMetrics metrics;
};

// The dbusmenu tree of `menu`. With a height to fit, groups (foldableGroups: the status board
// under its status line, the others under their headings) become submenus under their
// headings, one after another from the last group up, until the menu as `fit.metrics` draws it
// fits that height with any one submenu open in it or beside it; flat when it fits as it is.
DBusMenuNode dbusMenuTree(const Menu& menu, MenuLabelRule rule, const MenuFit& fit = {});

// The height of the top level of `tree` as a host drawing by `metrics` draws it.
int menuHeight(const DBusMenuNode& tree, const MenuMetrics& metrics);

// The most of the screen's height that `tree` takes with one submenu open, the tallest: the
// top level and the submenu together where submenus open in place, else the taller of the two.
int openedMenuHeight(const DBusMenuNode& tree, const MenuMetrics& metrics);

// The height a host's menu may take, in the host's logical pixels: the primary screen's work
// area (`workArea` of the `screen`'s height, both in the program's logical pixels of
// `programScale` device pixels each) at the scale the host draws at, or at the program's where
// that is larger (a larger text DPI makes every row taller too). A work area as tall as the
// screen tells nothing of the panels (Wayland has no way to ask for it; a panel may reserve
// no strut): panels of kUnknownPanels logical pixels are counted then.
constexpr int kUnknownPanels = 48;
int hostAvailableHeight(int workArea, int screen, double programScale, double hostScale);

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

// The dbusmenu "shortcut" property of a menu entry's shortcut, in the tokens Qt's own exporter
// sends (which libdbusmenu-qt reads back): [["Control", "L"]], [["Control", "Shift", "R"]],
// [["Control", ","]]. Empty gives none.
QList<QStringList> dbusMenuShortcut(const QString& shortcut);

}  // namespace lumapad
