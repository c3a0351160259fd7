#include "platform/linux/network/ProcNetConnections.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <array>
#include <cerrno>
#include <cstring>

namespace lumapad {

namespace {

// The states of a server end that can take a request: ESTABLISHED (01), and SYN_RECV (03), as
// the kernel prints a connection whose last ACK it has not yet processed.
constexpr QByteArrayView kEstablished = "01";
constexpr QByteArrayView kSynReceived = "03";

// One 32-bit word of an address as the kernel prints it: the word's value in hexadecimal, that
// is, the bytes of the address in network order read as a number of this machine's byte order.
bool wordBytes(QByteArrayView hex, unsigned char* bytes) {
    bool ok = false;
    const quint32 word = QByteArray(hex.data(), hex.size()).toUInt(&ok, 16);
    if (!ok) {
        return false;
    }
    std::memcpy(bytes, &word, sizeof word);
    return true;
}

// Whether `address` (4 or 16 bytes) is 127.0.0.1, or ::ffff:127.0.0.1 in a tcp6 table.
bool isLoopback(const unsigned char* address, bool ipv6) {
    static constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!ipv6) {
        return std::memcmp(address, kLoopback, 4) == 0;
    }
    return std::memcmp(address, kMappedPrefix, 12) == 0 &&
           std::memcmp(address + 12, kLoopback, 4) == 0;
}

// "0100007F:2232" or 32 hexadecimal digits and a port: whether it is the loopback address, and
// the port.
bool parseEndpoint(QByteArrayView field, bool ipv6, bool* loopback, std::uint16_t* port) {
    const qsizetype colon = field.indexOf(':');
    const qsizetype digits = ipv6 ? 32 : 8;
    if (colon != digits || field.size() != colon + 5) {
        return false;
    }
    unsigned char address[16] = {};
    for (qsizetype word = 0; word < digits / 8; ++word) {
        if (!wordBytes(field.sliced(word * 8, 8), address + word * 4)) {
            return false;
        }
    }
    bool ok = false;
    const uint value = QByteArray(field.sliced(colon + 1).data(), 4).toUInt(&ok, 16);
    *port = std::uint16_t(value);
    *loopback = isLoopback(address, ipv6);
    return ok;
}

QList<QByteArrayView> fieldsOf(QByteArrayView line) {
    QList<QByteArrayView> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.append(line.sliced(start, i - start));
        }
    }
    return fields;
}

enum class TableRead { read, missing, failed };

// The whole table. The kernel writes it in pieces while it is read, so it is read to its end
// rather than by its size (which is 0).
TableRead readTable(const QString& path, QByteArray* table) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? TableRead::missing : TableRead::failed;
    }
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::close(fd);
            return got < 0 ? TableRead::failed : TableRead::read;
        }
        table->append(buffer.data(), got);
    }
}

}  // namespace

std::optional<unsigned> loopbackServerEndOwnerIn(QByteArrayView table, bool ipv6,
                                                 std::uint16_t clientPort,
                                                 std::uint16_t serverPort) {
    std::optional<unsigned> owner;
    // The first line names the columns: sl local_address rem_address st tx_queue:rx_queue
    // tr:tm->when retrnsmt uid timeout inode ...
    qsizetype start = table.indexOf('\n');
    while (start >= 0 && start < table.size()) {
        const qsizetype end = table.indexOf('\n', start + 1);
        const QByteArrayView line =
            table.sliced(start + 1, (end < 0 ? table.size() : end) - start - 1);
        start = end;
        const QList<QByteArrayView> fields = fieldsOf(line);
        if (fields.size() < 8 || (fields[3] != kEstablished && fields[3] != kSynReceived)) {
            continue;
        }
        bool localLoopback = false;
        bool remoteLoopback = false;
        std::uint16_t localPort = 0;
        std::uint16_t remotePort = 0;
        if (!parseEndpoint(fields[1], ipv6, &localLoopback, &localPort) ||
            !parseEndpoint(fields[2], ipv6, &remoteLoopback, &remotePort) || !localLoopback ||
            !remoteLoopback || localPort != serverPort || remotePort != clientPort) {
            continue;
        }
        bool ok = false;
        const uint uid = QByteArray(fields[7].data(), fields[7].size()).toUInt(&ok, 10);
        if (!ok || (owner && *owner != uid)) {
            return std::nullopt;
        }
        owner = uid;
    }
    return owner;
}

std::optional<unsigned> loopbackServerEndOwner(std::uint16_t clientPort, std::uint16_t serverPort,
                                               const QString& folder) {
    QByteArray tcp;
    if (readTable(folder + QStringLiteral("/tcp"), &tcp) != TableRead::read) {
        return std::nullopt;
    }
    if (const std::optional<unsigned> owner =
            loopbackServerEndOwnerIn(tcp, false, clientPort, serverPort)) {
        return owner;
    }
    // A kernel without IPv6 has no tcp6 table, and no IPv6 socket to look for.
    QByteArray tcp6;
    if (readTable(folder + QStringLiteral("/tcp6"), &tcp6) != TableRead::read) {
        return std::nullopt;
    }
    return loopbackServerEndOwnerIn(tcp6, true, clientPort, serverPort);
}

}  // namespace lumapad
