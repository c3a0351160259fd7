#pragma once

#include <QKeySequence>
#include <QString>

namespace lumapad {

// The QAction text that makes a Qt-drawn menu show `title` literally ('&' marks a mnemonic for
// Qt, and a tab starts the shortcut column).
QString menuItemText(const QString& title);

// The key sequence of a menu entry's shortcut: the character with Ctrl, plus Shift for an
// upper-case letter ("l" is Ctrl+L, "R" is Ctrl+Shift+R, "," is Ctrl+Comma). Empty gives no
// shortcut.
QKeySequence menuShortcut(const QString& shortcut);

}  // namespace lumapad
