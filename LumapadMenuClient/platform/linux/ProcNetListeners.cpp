#include "platform/linux/ProcNetListeners.h"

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

constexpr QByteArrayView kListening = "0A";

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

// Whether a connection to 127.0.0.1 may reach a socket bound to `address` (4 or 16 bytes).
bool reachedFromLoopback(const unsigned char* address, bool ipv6) {
    static constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};
    static constexpr unsigned char kAny[4] = {0, 0, 0, 0};
    auto isV4 = [](const unsigned char* v4) {
        return std::memcmp(v4, kLoopback, 4) == 0 || std::memcmp(v4, kAny, 4) == 0;
    };
    if (!ipv6) {
        return isV4(address);
    }
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr unsigned char kAny6[16] = {};
    return std::memcmp(address, kAny6, 16) == 0 ||
           (std::memcmp(address, kMappedPrefix, 12) == 0 && isV4(address + 12));
}

// "0100007F:2232" or 32 hexadecimal digits and a port.
bool parseLocal(QByteArrayView field, bool ipv6, unsigned char* address, std::uint16_t* port) {
    const qsizetype colon = field.indexOf(':');
    const qsizetype digits = ipv6 ? 32 : 8;
    if (colon != digits || field.size() != colon + 5) {
        return false;
    }
    for (qsizetype word = 0; word < digits / 8; ++word) {
        if (!wordBytes(field.sliced(word * 8, 8), address + word * 4)) {
            return false;
        }
    }
    bool ok = false;
    const uint value = QByteArray(field.sliced(colon + 1).data(), 4).toUInt(&ok, 16);
    *port = std::uint16_t(value);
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

std::vector<unsigned> loopbackListenerOwnersIn(QByteArrayView table, bool ipv6,
                                               std::uint16_t port) {
    std::vector<unsigned> owners;
    // The first line names the columns: sl local_address rem_address st tx_queue:rx_queue
    // tr:tm->when retrnsmt uid timeout inode ...
    qsizetype start = table.indexOf('\n');
    while (start >= 0 && start < table.size()) {
        const qsizetype end = table.indexOf('\n', start + 1);
        const QByteArrayView line =
            table.sliced(start + 1, (end < 0 ? table.size() : end) - start - 1);
        start = end;
        const QList<QByteArrayView> fields = fieldsOf(line);
        if (fields.size() < 8 || fields[3] != kListening) {
            continue;
        }
        unsigned char address[16] = {};
        std::uint16_t localPort = 0;
        if (!parseLocal(fields[1], ipv6, address, &localPort) || localPort != port ||
            !reachedFromLoopback(address, ipv6)) {
            continue;
        }
        bool ok = false;
        const uint uid = QByteArray(fields[7].data(), fields[7].size()).toUInt(&ok, 10);
        if (ok) {
            owners.push_back(uid);
        }
    }
    return owners;
}

ProcNetListeners::ProcNetListeners(QString folder) : folder_(std::move(folder)) {}

std::optional<std::vector<unsigned>> ProcNetListeners::loopbackListenerOwners(
    std::uint16_t port) const {
    QByteArray tcp;
    if (readTable(folder_ + QStringLiteral("/tcp"), &tcp) != TableRead::read) {
        return std::nullopt;
    }
    std::vector<unsigned> owners = loopbackListenerOwnersIn(tcp, false, port);
    QByteArray tcp6;
    switch (readTable(folder_ + QStringLiteral("/tcp6"), &tcp6)) {
        case TableRead::read: {
            const std::vector<unsigned> more = loopbackListenerOwnersIn(tcp6, true, port);
            owners.insert(owners.end(), more.begin(), more.end());
            break;
        }
        case TableRead::missing:
            // A kernel without IPv6: no IPv6 socket can listen.
            break;
        case TableRead::failed:
            return std::nullopt;
    }
    return owners;
}

}  // namespace lumapad
