#include "platform/linux/network/LoopbackHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>

#include "base/HttpResponse.h"
#include "platform/linux/network/ProcNetConnections.h"
#include "process/ProcessFd.h"

namespace lumapad {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Outcome = LocalServiceReply::Outcome;

// What is read of an answer at most, framing included (a chunked body of one-byte chunks is six
// times its size); more is not the local service.
constexpr qsizetype kReceivedLimit = 8 * LocalService::kBodyLimitBytes;
// The tables are read in pieces while the kernel changes them, and a line can be missed between
// two pieces; a connection whose server end is not found is looked for this many times.
constexpr int kOwnerLookups = 3;

SteadyClock::time_point deadlineAfter(double seconds) {
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e6) : 0.0;
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(bounded));
}

// A header value may hold visible characters, blanks and tabs, and bytes beyond ASCII; a line
// break would end the header and start another (or the body) of the token's making.
bool fitsInAHeader(const QByteArray& value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

// A path as a request target: absolute, no blank and no control character.
bool fitsAsTarget(const QByteArray& path) {
    return path.startsWith('/') && fitsInAHeader(path) && !path.contains(' ') &&
           !path.contains('\t');
}

// Waits until `fd` is ready for `events`, the deadline passes or the request is ended.
bool waitFor(int fd, short events, SteadyClock::time_point deadline,
             const RunningCalls::Call& active) {
    for (;;) {
        if (active.ended.load()) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        if (left <= 0) {
            return false;
        }
        std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{active.wakeFd, POLLIN, 0}};
        const int ready =
            ::poll(fds.data(), active.wakeFd >= 0 ? 2 : 1, int(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && fds[0].revents != 0) {
            return true;
        }
    }
}

bool connectTo(const UniqueFd& socket, std::uint16_t port, SteadyClock::time_point deadline,
               const RunningCalls::Call& active) {
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(port);
    service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&service), sizeof service) == 0) {
        return true;
    }
    if (errno != EINPROGRESS || !waitFor(socket.get(), POLLOUT, deadline, active)) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::optional<std::uint16_t> localPortOf(const UniqueFd& socket) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        self.sin_family != AF_INET) {
        return std::nullopt;
    }
    return ntohs(self.sin_port);
}

bool sendAll(const UniqueFd& socket, const QByteArray& bytes, SteadyClock::time_point deadline,
             const RunningCalls::Call& active) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket.get(), bytes.constData() + sent,
                                 size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLOUT, deadline, active)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

LocalServiceReply receiveAnswer(const UniqueFd& socket, SteadyClock::time_point deadline,
                                const RunningCalls::Call& active) {
    QByteArray received;
    std::array<char, 65536> buffer;
    bool ended = false;
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (n > 0) {
            received.append(buffer.data(), n);
        } else if (n == 0) {
            ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            if (!waitFor(socket.get(), POLLIN, deadline, active)) {
                return {};
            }
            continue;
        } else {
            return {};  // ECONNRESET and the like: the answer is not whole
        }
        HttpResponse response = readHttpResponse(received, ended, LocalService::kBodyLimitBytes);
        if (response.state == HttpResponse::State::complete) {
            return {Outcome::answered, std::move(response.body)};
        }
        if (response.state != HttpResponse::State::incomplete || received.size() > kReceivedLimit) {
            return {};
        }
    }
}

}  // namespace

LocalServiceReply LoopbackHttpClient::get(std::uint16_t port, const QString& path,
                                          const QString& bearerToken, double timeout) {
    const SteadyClock::time_point deadline = deadlineAfter(timeout);
    RunningCalls::Registration registration(running_);
    const RunningCalls::Call& active = registration.call();

    const QByteArray target = path.toUtf8();
    const QByteArray token = bearerToken.toUtf8();
    if (!fitsAsTarget(target) || !fitsInAHeader(token)) {
        return {};
    }
    const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid() || !connectTo(socket, port, deadline, active)) {
        return {};
    }
    const std::optional<std::uint16_t> ownPort = localPortOf(socket);
    if (!ownPort) {
        return {};
    }
    std::optional<unsigned> owner;
    for (int lookup = 0; lookup < kOwnerLookups && !owner; ++lookup) {
        owner = loopbackServerEndOwner(*ownPort, port);
    }
    if (!owner || *owner != ::getuid()) {
        // Closed without a byte written: whoever listens learns nothing but that we came.
        return {Outcome::notOurs, {}};
    }
    const QByteArray request = "GET " + target +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nUser-Agent: LumapadMenuClient\r\nAccept: */*\r\n"
                               "Authorization: Bearer " +
                               token + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(socket, request, deadline, active)) {
        return {};
    }
    return receiveAnswer(socket, deadline, active);
}

void LoopbackHttpClient::endRunningRequests() {
    running_.endAll();
}

}  // namespace lumapad
