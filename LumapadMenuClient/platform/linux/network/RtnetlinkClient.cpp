#include "platform/linux/network/RtnetlinkClient.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace lumapad {

namespace {

constexpr int answerTimeoutMs = 1000;

// The NLMSG_DATA, RTM_RTA and IFLA_RTA macros cast in C style; these do the same arithmetic.
template <typename Header>
Header* messagePayload(nlmsghdr* message) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(message) + NLMSG_HDRLEN);
}

template <typename Header>
const Header* messagePayload(const nlmsghdr* message) {
    return reinterpret_cast<const Header*>(reinterpret_cast<const char*>(message) + NLMSG_HDRLEN);
}

template <typename Header>
const rtattr* firstAttribute(const Header* header) {
    return reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(header) +
                                           NLMSG_ALIGN(sizeof(Header)));
}

// NLMSG_OK and NLMSG_NEXT, RTA_OK and RTA_NEXT: the same walk, without the macros' C casts
// (clang's -Wcast-align) and their comparison of a signed length with a header's unsigned one.
// The length left never goes below zero: a step past it ends the walk.
bool messageFits(const nlmsghdr* message, std::size_t remaining) {
    return remaining >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= remaining;
}

const nlmsghdr* nextMessage(const nlmsghdr* message, std::size_t& remaining) {
    const std::size_t step = NLMSG_ALIGN(message->nlmsg_len);
    if (step >= remaining) {
        remaining = 0;
        return message;
    }
    remaining -= step;
    return reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(message) + step);
}

bool attributeFits(const rtattr* attribute, std::size_t remaining) {
    return remaining >= sizeof(rtattr) && attribute->rta_len >= sizeof(rtattr) &&
           attribute->rta_len <= remaining;
}

const rtattr* nextAttribute(const rtattr* attribute, std::size_t& remaining) {
    const std::size_t step = RTA_ALIGN(attribute->rta_len);
    if (step >= remaining) {
        remaining = 0;
        return attribute;
    }
    remaining -= step;
    return reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(attribute) + step);
}

template <typename Header>
QByteArray makeRequest(std::uint16_t type, unsigned sequence, const Header& header) {
    QByteArray message(int(NLMSG_SPACE(sizeof(Header))), '\0');
    auto* nlh = reinterpret_cast<nlmsghdr*>(message.data());
    nlh->nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = NLM_F_REQUEST;
    nlh->nlmsg_seq = sequence;
    *messagePayload<Header>(nlh) = header;
    return message;
}

void appendAttribute(QByteArray& message, std::uint16_t type, const QByteArray& payload) {
    const int start = int(NLMSG_ALIGN(message.size()));
    message.resize(start + int(RTA_SPACE(payload.size())), '\0');
    auto* attribute = reinterpret_cast<rtattr*>(message.data() + start);
    attribute->rta_type = type;
    attribute->rta_len = std::uint16_t(RTA_LENGTH(payload.size()));
    std::memcpy(RTA_DATA(attribute), payload.constData(), std::size_t(payload.size()));
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = std::uint32_t(message.size());
}

QByteArray attributePayload(const rtattr* attribute) {
    return QByteArray(static_cast<const char*>(RTA_DATA(attribute)), int(RTA_PAYLOAD(attribute)));
}

std::uint32_t attributeU32(const rtattr* attribute) {
    std::uint32_t value = 0;
    if (RTA_PAYLOAD(attribute) >= sizeof(value)) {
        std::memcpy(&value, RTA_DATA(attribute), sizeof(value));
    }
    return value;
}

}  // namespace

RtnetlinkClient::RtnetlinkClient() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RtnetlinkClient::~RtnetlinkClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<QByteArray> RtnetlinkClient::exchange(QByteArray request) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    const unsigned sequence = reinterpret_cast<const nlmsghdr*>(request.constData())->nlmsg_seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, request.constData(), std::size_t(request.size()), 0,
                 reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
        return std::nullopt;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        // MSG_TRUNC: the length of the whole message even where it did not fit.
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), MSG_TRUNC);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return std::nullopt;
        }
        if (std::size_t(got) > sizeof(buffer)) {
            return std::nullopt;
        }
        std::size_t remaining = std::size_t(got);
        for (auto* nlh = reinterpret_cast<const nlmsghdr*>(buffer); messageFits(nlh, remaining);
             nlh = nextMessage(nlh, remaining)) {
            if (nlh->nlmsg_seq != sequence) {
                continue;  // a late answer to an earlier question that timed out
            }
            if (nlh->nlmsg_type == NLMSG_ERROR) {
                return std::nullopt;  // ENETUNREACH, ENODEV, ...
            }
            return QByteArray(reinterpret_cast<const char*>(nlh), int(nlh->nlmsg_len));
        }
    }
}

std::optional<RouteLookup> RtnetlinkClient::lookupRoute(int family, const QByteArray& destination) {
    rtmsg header{};
    header.rtm_family = std::uint8_t(family);
    header.rtm_dst_len = std::uint8_t(destination.size() * 8);
    QByteArray request = makeRequest(RTM_GETROUTE, ++sequence_, header);
    appendAttribute(request, RTA_DST, destination);
    const std::optional<QByteArray> reply = exchange(std::move(request));
    if (!reply) {
        return std::nullopt;
    }
    const auto* nlh = reinterpret_cast<const nlmsghdr*>(reply->constData());
    if (nlh->nlmsg_type != RTM_NEWROUTE || nlh->nlmsg_len < NLMSG_SPACE(sizeof(rtmsg))) {
        return std::nullopt;
    }
    const auto* route = messagePayload<rtmsg>(nlh);
    RouteLookup lookup;
    lookup.unicast = route->rtm_type == RTN_UNICAST;
    std::size_t length = RTM_PAYLOAD(nlh);  // not below zero: the length is checked above
    for (const rtattr* attribute = firstAttribute(route); attributeFits(attribute, length);
         attribute = nextAttribute(attribute, length)) {
        switch (attribute->rta_type) {
            case RTA_OIF:
                lookup.outputInterface = int(attributeU32(attribute));
                break;
            case RTA_GATEWAY:
                lookup.gateway = attributePayload(attribute);
                break;
            case RTA_PREFSRC:
                lookup.preferredSource = attributePayload(attribute);
                break;
            default:
                break;
        }
    }
    return lookup;
}

std::optional<LinkState> RtnetlinkClient::link(int interfaceIndex) {
    ifinfomsg header{};
    header.ifi_family = AF_UNSPEC;
    header.ifi_index = interfaceIndex;
    QByteArray request = makeRequest(RTM_GETLINK, ++sequence_, header);
    // Only the base attributes: no statistics or VF lists, which can be kilobytes per link.
    std::uint32_t filter = RTEXT_FILTER_SKIP_STATS;
    appendAttribute(request, IFLA_EXT_MASK,
                    QByteArray(reinterpret_cast<const char*>(&filter), sizeof(filter)));
    const std::optional<QByteArray> reply = exchange(std::move(request));
    if (!reply) {
        return std::nullopt;
    }
    const auto* nlh = reinterpret_cast<const nlmsghdr*>(reply->constData());
    if (nlh->nlmsg_type != RTM_NEWLINK || nlh->nlmsg_len < NLMSG_SPACE(sizeof(ifinfomsg))) {
        return std::nullopt;
    }
    const auto* info = messagePayload<ifinfomsg>(nlh);
    LinkState state;
    state.flags = info->ifi_flags;
    std::size_t length = IFLA_PAYLOAD(nlh);  // not below zero: the length is checked above
    for (const rtattr* attribute = firstAttribute(info); attributeFits(attribute, length);
         attribute = nextAttribute(attribute, length)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            const auto* text = static_cast<const char*>(RTA_DATA(attribute));
            state.name =
                QString::fromUtf8(text, qsizetype(::strnlen(text, RTA_PAYLOAD(attribute))));
        } else if (attribute->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(attribute) >= 1) {
            state.operState = *static_cast<const unsigned char*>(RTA_DATA(attribute));
        }
    }
    return state;
}

}  // namespace lumapad
