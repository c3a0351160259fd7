#pragma once

#include <QKeySequence>
#include <QString>

namespace lumapad {

// Who draws the tray's menu, which decides how a title must be escaped to show as itself.
enum class MenuTextStyle {
    // A QMenu drawn by Qt (XEmbed tray, the left-click popup): '&' marks a mnemonic.
    qtDrawn,
    // The tray host draws it from Qt's dbusmenu export: '_' marks a mnemonic on the host, and
    // Qt turns the first '&' of the text into '_' on the way out.
    dbusMenu,
};

// The QAction text that makes the host show `title` literally.
QString menuItemText(const QString& title, MenuTextStyle style);

// The shortcut of a key equivalent: the character with Ctrl, plus Shift for an upper-case
// letter ("l" is Ctrl+L, "R" is Ctrl+Shift+R, "," is Ctrl+Comma). Empty gives no shortcut.
QKeySequence menuShortcut(const QString& keyEquivalent);

}  // namespace lumapad
