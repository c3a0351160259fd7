#pragma once

#include <QMenu>

namespace lumapad {

// How the entries of our own menus read over AT-SPI. Qt 6.4's bridge sends a menu entry's
// "checked" but never "checkable", so a switch that is off reads as a plain entry; here a
// switch is a check box, which screen readers announce with its state either way ("not
// checked"), and every other entry the menu item it is. Marks `menu` as one of ours; the
// accessibility factory is installed once, with the first menu.
void makeEntriesAccessible(QMenu& menu);

}  // namespace lumapad
