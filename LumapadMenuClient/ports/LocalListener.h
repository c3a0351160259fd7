#pragma once

// Who listens on the loopback interface: the local service's port is open to every user of the
// machine, and a request that carries a token must reach only a listener of the program's own
// user.

#include <cstdint>
#include <optional>
#include <vector>

namespace lumapad {

class LocalListener {
  public:
    virtual ~LocalListener() = default;
    // The user ids owning the TCP sockets that listen at `port` and that a connection to
    // 127.0.0.1 may reach, one entry per socket: IPv4 sockets bound to 127.0.0.1 or to every
    // address (0.0.0.0), and IPv6 sockets bound to every address (::, which takes IPv4 connections
    // unless it is IPv6-only) or to the v4-mapped ::ffff:127.0.0.1 or ::ffff:0.0.0.0. Empty when
    // none listens there; none when the system's socket table cannot be read. Sockets on ::1 or on
    // another 127.x address are not reached by such a connection and are not listed.
    // Thread-safe: the worker queue asks right before a request.
    virtual std::optional<std::vector<unsigned>> loopbackListenerOwners(
        std::uint16_t port) const = 0;
};

}  // namespace lumapad
