#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/linux/network/InterfaceKind.h"
#include "ports/Platform.h"

namespace lumapad {

class RtnetlinkClient;

// One address family's way out: the interface the kernel routes a public address through.
struct UsedRoute {
    int family = 0;
    int interfaceIndex = 0;
    QString interfaceName;
    InterfaceKind kind = InterfaceKind::other;
    QByteArray gateway;
    bool operator==(const UsedRoute&) const = default;
};

// The network path as the program sees it; two snapshots differ exactly when an update is due.
struct PathSnapshot {
    std::vector<UsedRoute> routes;  // the usable families, IPv4 first; empty when unsatisfied
    bool operator==(const PathSnapshot&) const = default;
    NetworkPath networkPath() const;
};

// A link carries traffic when it is administratively up and its lower layer (carrier,
// association) is up too.
bool isLinkUsable(unsigned flags, int operState);
// A source address the kernel picked that can reach beyond the link: not link-local
// (169.254.0.0/16, fe80::/10), not unspecified.
bool isRoutableSource(int family, const QByteArray& address);

// Asks the kernel which interface a packet to a public IPv4 and IPv6 address would leave by
// (so policy routing counts) and whether that interface and its source address are usable.
PathSnapshot readPathSnapshot(RtnetlinkClient& kernel, const QString& sysfsNetRoot);

}  // namespace lumapad
