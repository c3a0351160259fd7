#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumapad {

// The kernel's answer to "which route would a packet to this address take".
struct RouteLookup {
    bool unicast = false;
    int outputInterface = 0;
    QByteArray gateway;          // raw address bytes, empty for an on-link route
    QByteArray preferredSource;  // the source address the kernel would pick, empty if none
};

struct LinkState {
    QString name;
    unsigned flags = 0;  // IFF_* of the interface
    int operState = 0;   // IF_OPER_*
};

// A NETLINK_ROUTE socket for one-off questions to the kernel, used from one thread. Every
// answer is awaited for at most a second.
class RtnetlinkClient {
  public:
    RtnetlinkClient();
    ~RtnetlinkClient();
    RtnetlinkClient(const RtnetlinkClient&) = delete;
    RtnetlinkClient& operator=(const RtnetlinkClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // `destination` is 4 (AF_INET) or 16 (AF_INET6) address bytes. Nothing is sent to it.
    std::optional<RouteLookup> lookupRoute(int family, const QByteArray& destination);
    std::optional<LinkState> link(int interfaceIndex);

  private:
    // Sends `request` and returns the one reply message for it, or nothing on an error answer.
    std::optional<QByteArray> exchange(QByteArray request);

    int fd_ = -1;
    unsigned sequence_ = 0;
};

}  // namespace lumapad
