#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace lumapad {

// Who owns the other end of a TCP connection on the loopback interface, from the kernel's socket
// tables /proc/net/tcp and /proc/net/tcp6 (those of the network namespace the program runs in).
// Each line there names a socket's local and remote address and port in hexadecimal, its state
// and the user id that owns it, which no other user can set: it is the creator's, and a socket
// that a listener accepts takes its listener's owner.
//
// The end that a listener made for our connection (local port `serverPort`, remote port our own
// `clientPort`, both addresses 127.0.0.1) is in the table from the moment the handshake is done:
// while it waits in the listener's queue, not yet accepted, it is there too (as SYN_RECV before
// the last ACK is processed, ESTABLISHED after), with the listener's owner. A listener on :: that
// also takes IPv4 makes an IPv6 socket, listed in tcp6 with the v4-mapped ::ffff:127.0.0.1.
//
// None when no such line is found (the server end went away) or the tables cannot be read.
std::optional<unsigned> loopbackServerEndOwner(std::uint16_t clientPort, std::uint16_t serverPort,
                                               const QString& folder = QStringLiteral("/proc/net"));

// The same in one table (`ipv6`: a tcp6 table); none when no line matches, or lines that match
// name different owners. Lines that do not parse are skipped.
std::optional<unsigned> loopbackServerEndOwnerIn(QByteArrayView table, bool ipv6,
                                                 std::uint16_t clientPort,
                                                 std::uint16_t serverPort);

}  // namespace lumapad
