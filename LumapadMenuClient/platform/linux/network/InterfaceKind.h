#pragma once

#include <QString>

namespace lumapad {

enum class InterfaceKind { wifi, wiredEthernet, cellular, other };

// What kind of link the network interface `name` is, read from a sysfs class folder laid out
// like /sys/class/net (one folder per interface with `type`, `uevent`, `device`, ...). An
// interface that is not there counts as other.
InterfaceKind classifyInterface(const QString& sysfsNetRoot, const QString& name);

}  // namespace lumapad
