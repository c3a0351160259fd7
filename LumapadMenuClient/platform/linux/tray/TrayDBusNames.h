#pragma once

#include <QString>

namespace lumapad {

// The names the tray's side of the bus uses, written once: the StatusNotifierItem protocol's
// watcher, our item and its dbusmenu, and the standard interfaces the objects answer.
namespace trayDBus {

// The watcher owns this name and answers at this path, with an interface of the same name.
inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
inline const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

inline const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
// The bus name the protocol gives items: the prefix, then "-<pid>-<serial>".
inline const QString itemServicePrefix = QStringLiteral("org.kde.StatusNotifierItem-");

inline const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
inline const QString menuPath = QStringLiteral("/MenuBar");

inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString introspectableInterface =
    QStringLiteral("org.freedesktop.DBus.Introspectable");

}  // namespace trayDBus

}  // namespace lumapad
