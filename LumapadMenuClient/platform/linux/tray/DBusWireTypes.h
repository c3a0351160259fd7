#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"

class QDBusArgument;

namespace lumapad {

// The structures the tray's objects send on the bus, each with its D-Bus signature, declared
// once for all of them. Nothing of ours reads the menu's structures back: their readers, which
// QtDBus's registration wants, leave them as they are.

// (iiay): one bitmap of the item's icon, ARGB32 in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using IconPixmaps = QList<IconPixmap>;  // a(iiay)

// (sa(iiay)ss): the item's tool tip, its icon name, bitmaps, title and description.
struct ItemToolTip {
    QString iconName;
    IconPixmaps icon;
    QString title;
    QString description;
};

// (ia{sv}av) is DBusMenuNode itself: the children travel as variants, each holding the same
// structure.

// (ia{sv}): an entry's changed properties, in ItemsPropertiesUpdated and GetGroupProperties.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// (ias): the names of the properties an entry lost, in ItemsPropertiesUpdated.
struct MenuRemovedProperties {
    int id = 0;
    QStringList names;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ItemToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuNode& node);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuNode& node);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuRemovedProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuRemovedProperties& item);

// Registers every type above (and their lists) with QtDBus, once per process; any object that
// sends one calls it before its first message.
void registerDBusWireTypes();

}  // namespace lumapad

Q_DECLARE_METATYPE(lumapad::IconPixmap)
Q_DECLARE_METATYPE(lumapad::ItemToolTip)
Q_DECLARE_METATYPE(lumapad::DBusMenuNode)
Q_DECLARE_METATYPE(lumapad::MenuItemProperties)
Q_DECLARE_METATYPE(lumapad::MenuRemovedProperties)
