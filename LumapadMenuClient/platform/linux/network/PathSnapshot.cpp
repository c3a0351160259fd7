#include "platform/linux/network/PathSnapshot.h"

#include <linux/if.h>
#include <sys/socket.h>

#include <array>

#include "platform/linux/network/RtnetlinkClient.h"

namespace lumapad {

namespace {

// Well-known public resolvers, used only as lookup keys: nothing is sent to them.
const QByteArray publicIpv4 = QByteArray::fromHex("01010101");
const QByteArray publicIpv6 = QByteArray::fromHex("26064700470000000000000000001111");

}  // namespace

NetworkPath PathSnapshot::networkPath() const {
    NetworkPath path;
    path.status =
        routes.empty() ? NetworkPath::Status::unsatisfied : NetworkPath::Status::satisfied;
    for (const UsedRoute& route : routes) {
        path.usesWifi = path.usesWifi || route.kind == InterfaceKind::wifi;
        path.usesWiredEthernet =
            path.usesWiredEthernet || route.kind == InterfaceKind::wiredEthernet;
        path.usesCellular = path.usesCellular || route.kind == InterfaceKind::cellular;
    }
    return path;
}

bool isLinkUsable(unsigned flags, int operState) {
    // Loopback, tun and many virtual drivers never report an operational state: "unknown"
    // with the lower layer up is as good as "up" for them.
    const bool operational = operState == IF_OPER_UP || operState == IF_OPER_UNKNOWN;
    return (flags & IFF_UP) != 0 && (flags & IFF_LOWER_UP) != 0 && operational;
}

bool isRoutableSource(int family, const QByteArray& address) {
    const auto byte = [&](int index) { return static_cast<unsigned char>(address.at(index)); };
    if (family == AF_INET && address.size() == 4) {
        return address != QByteArray(4, '\0') && !(byte(0) == 169 && byte(1) == 254);
    }
    if (family == AF_INET6 && address.size() == 16) {
        return address != QByteArray(16, '\0') && !(byte(0) == 0xfe && (byte(1) & 0xc0) == 0x80);
    }
    return false;
}

PathSnapshot readPathSnapshot(RtnetlinkClient& kernel, const QString& sysfsNetRoot) {
    PathSnapshot snapshot;
    const std::array<std::pair<int, const QByteArray*>, 2> families{
        {{AF_INET, &publicIpv4}, {AF_INET6, &publicIpv6}}};
    for (const auto& [family, destination] : families) {
        const std::optional<RouteLookup> route = kernel.lookupRoute(family, *destination);
        if (!route || !route->unicast || route->outputInterface <= 0 ||
            !isRoutableSource(family, route->preferredSource)) {
            continue;
        }
        const std::optional<LinkState> link = kernel.link(route->outputInterface);
        if (!link || !isLinkUsable(link->flags, link->operState)) {
            continue;
        }
        snapshot.routes.push_back(UsedRoute{family, route->outputInterface, link->name,
                                            classifyInterface(sysfsNetRoot, link->name),
                                            route->gateway});
    }
    return snapshot;
}

}  // namespace lumapad
