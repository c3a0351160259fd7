#include "platform/qt/TrayMenuText.h"

namespace lumapad {

QString menuItemText(const QString& title) {
    QString text = title;
    // QMenu draws what follows a tab as the shortcut column; a title never means that.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return text;
}

QKeySequence menuShortcut(const QString& shortcut) {
    if (shortcut.isEmpty()) {
        return QKeySequence();
    }
    const QChar c = shortcut.at(0);
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    if (c.isLetter() && c.isUpper()) {
        modifiers |= Qt::ShiftModifier;
    }
    // Qt's key codes for printable characters are the upper-case code points (Key_L is 'L',
    // Key_Comma is ',').
    const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
    return QKeySequence(QKeyCombination(modifiers, key));
}

}  // namespace lumapad
