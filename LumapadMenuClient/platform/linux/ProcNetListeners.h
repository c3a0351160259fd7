#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

#include "ports/LocalListener.h"

namespace lumapad {

// The listeners of the loopback port from the kernel's socket tables, /proc/net/tcp and
// /proc/net/tcp6 (those of the network namespace the program runs in). Each line there names a
// socket's local address and port in hexadecimal, its state (0A: listening) and the user id that
// owns it, which no other user can set: it is the creator's, and SO_REUSEPORT lets only the same
// user share a port.
class ProcNetListeners final : public LocalListener {
  public:
    // `folder` holds the tables: /proc/net, or a fixture in tests.
    explicit ProcNetListeners(QString folder = QStringLiteral("/proc/net"));
    std::optional<std::vector<unsigned>> loopbackListenerOwners(std::uint16_t port) const override;

  private:
    QString folder_;
};

// The owners of the sockets in one table (`ipv6`: a tcp6 table) that listen at `port` where a
// connection to 127.0.0.1 may reach them. Lines that do not parse are skipped.
std::vector<unsigned> loopbackListenerOwnersIn(QByteArrayView table, bool ipv6, std::uint16_t port);

}  // namespace lumapad
