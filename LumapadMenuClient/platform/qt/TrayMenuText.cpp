#include "platform/qt/TrayMenuText.h"

namespace lumapad {

QString menuItemText(const QString& title, MenuTextStyle style) {
    QString text = title;
    // QMenu draws what follows a tab as the shortcut column; a title never means that.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (style == MenuTextStyle::qtDrawn) {
        text.replace(QStringLiteral("&"), QStringLiteral("&&"));
        return text;
    }
    // dbusmenu hosts (libdbusmenu, KDE's dbusmenu-qt, GNOME's AppIndicator extension) read "__"
    // as one literal '_'. Qt's QDBusMenuItem::convertMnemonic rewrites only the first '&' that
    // is not the last character into '_'; doubling that first '&' makes it send "_&", which the
    // hosts show as a plain '&'. Every later '&' is literal in dbusmenu already.
    text.replace(QStringLiteral("_"), QStringLiteral("__"));
    const qsizetype first = text.indexOf(QLatin1Char('&'));
    if (first >= 0) {
        text.insert(first, QLatin1Char('&'));
    }
    return text;
}

QKeySequence menuShortcut(const QString& keyEquivalent) {
    if (keyEquivalent.isEmpty()) {
        return QKeySequence();
    }
    const QChar c = keyEquivalent.at(0);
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
