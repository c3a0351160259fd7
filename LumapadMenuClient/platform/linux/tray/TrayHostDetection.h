#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

#include "platform/linux/tray/TrayHost.h"

namespace lumapad {

// Finds out, without blocking, which host the StatusNotifierWatcher on `bus` belongs to, and
// calls `done` once with it (TrayHost::other when the bus does not say). Answers that come
// after `context` is gone are dropped.
void identifyTrayHost(const QDBusConnection& bus, QObject* context,
                      std::function<void(TrayHost)> done);

}  // namespace lumapad
