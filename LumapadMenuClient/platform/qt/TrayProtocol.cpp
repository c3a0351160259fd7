#include "platform/qt/TrayProtocol.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>

namespace lumapad {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

}  // namespace

TrayProtocol detectTrayProtocol() {
    // Only the xcb and Wayland platforms get a D-Bus tray icon from their theme; others
    // (offscreen, eglfs) draw Qt's own.
    const QString platform = QGuiApplication::platformName();
    if (!platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland"))) {
        return TrayProtocol::xembed;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(watcherService)) {
        return TrayProtocol::xembed;
    }
    // The same call Qt makes: a QDBusInterface property, which goes by the watcher's
    // introspection data, so a watcher that does not declare the property counts as none.
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                           bus);
    const bool hostRegistered =
        watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    return hostRegistered ? TrayProtocol::statusNotifier : TrayProtocol::xembed;
}

}  // namespace lumapad
