#include "platform/linux/NetlinkPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/linux/PathSnapshot.h"
#include "platform/linux/RtnetlinkClient.h"

namespace lumapad {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int receiveBufferBytes = 1 << 20;
constexpr auto pollingInterval = std::chrono::seconds(5);

int openEventSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    // A full socket buffer loses events (ENOBUFS); a large one makes that rare, and the path is
    // read afresh whenever it happens anyway.
    int size = receiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                      RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Without rtnetlink (a sandbox that denies it) the path cannot be observed: report a working
// network once and let the backend's own checks tell the truth.
NetworkPath unobservablePath() {
    NetworkPath path;
    path.status = NetworkPath::Status::satisfied;
    return path;
}

enum class Drained { events, nothing, broken };

// Reads every queued message. Any message (or lost messages) means the path must be re-read:
// the snapshot is always taken from the kernel, never patched from events.
Drained drainEvents(int fd) {
    alignas(nlmsghdr) char buffer[16384];
    bool any = false;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == ENOBUFS) {
            any = true;  // events were dropped: resynchronise from a fresh read
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return any ? Drained::events : Drained::nothing;
        }
        return Drained::broken;
    }
}

}  // namespace

struct NetlinkPathMonitor::Delivery {
    // Held while the handler runs, so cancel() waits for a running update and no queued update
    // runs after it. Recursive: the handler may cancel the monitor.
    std::recursive_mutex mutex;
    std::function<void(const NetworkPath&)> handler;
    bool cancelled = false;
};

NetlinkPathMonitor::NetlinkPathMonitor(QString sysfsNetRoot, std::chrono::milliseconds quietPeriod)
    : sysfsNetRoot_(std::move(sysfsNetRoot)),
      quietPeriod_(quietPeriod),
      delivery_(std::make_shared<Delivery>()) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    cancel();
}

void NetlinkPathMonitor::setUpdateHandler(std::function<void(const NetworkPath&)> handler) {
    std::lock_guard lock(delivery_->mutex);
    delivery_->handler = std::move(handler);
}

void NetlinkPathMonitor::start(WorkQueue& queue) {
    std::lock_guard lock(lifecycle_);
    if (started_) {
        return;
    }
    started_ = true;
    {
        std::lock_guard deliveryLock(delivery_->mutex);
        if (delivery_->cancelled) {
            return;
        }
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        deliver(queue, unobservablePath());
        return;
    }
    thread_ = std::thread([this, &queue] { run(queue); });
    pthread_setname_np(thread_.native_handle(), "lumapad.netlink");
}

void NetlinkPathMonitor::cancel() {
    {
        std::lock_guard lock(delivery_->mutex);
        delivery_->cancelled = true;
    }
    std::lock_guard lock(lifecycle_);
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof(one)) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void NetlinkPathMonitor::deliver(WorkQueue& queue, const NetworkPath& path) {
    queue.async([delivery = delivery_, path] {
        std::lock_guard lock(delivery->mutex);
        if (!delivery->cancelled && delivery->handler) {
            delivery->handler(path);
        }
    });
}

void NetlinkPathMonitor::run(WorkQueue& queue) {
    // Subscribe before the first read so that no change falls between the two.
    int events = openEventSocket();
    RtnetlinkClient kernel;
    const auto read = [&] { return readPathSnapshot(kernel, sysfsNetRoot_); };

    if (!kernel.isOpen()) {
        if (events >= 0) {
            ::close(events);
        }
        deliver(queue, unobservablePath());
        return;
    }

    PathSnapshot last = read();
    deliver(queue, last.networkPath());

    // The path is read once a burst has been quiet for the quiet period, and at the latest
    // after the cap, so that a link that keeps flapping is still reported.
    const auto burstCap = quietPeriod_ * 5;
    bool pending = false;
    SteadyClock::time_point burstStart;
    SteadyClock::time_point deadline;
    for (;;) {
        if (events < 0 && !pending) {
            // Without the event socket, fall back to looking now and then.
            pending = true;
            burstStart = SteadyClock::now();
            deadline = burstStart + pollingInterval;
        }
        int timeoutMs = -1;
        if (pending) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
            timeoutMs = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd waiting[2] = {{wakeFd_, POLLIN, 0}, {events, POLLIN, 0}};
        const int ready = ::poll(waiting, events >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (waiting[0].revents & POLLIN) != 0) {
            break;
        }
        if (ready > 0 && events >= 0 && waiting[1].revents != 0) {
            const Drained drained = drainEvents(events);
            if (drained == Drained::broken) {
                ::close(events);
                events = -1;
            } else if (drained == Drained::events) {
                const auto now = SteadyClock::now();
                if (!pending) {
                    pending = true;
                    burstStart = now;
                }
                deadline = std::min(now + quietPeriod_, burstStart + burstCap);
            }
        }
        if (pending && SteadyClock::now() >= deadline) {
            pending = false;
            PathSnapshot current = read();
            if (current != last) {
                last = std::move(current);
                deliver(queue, last.networkPath());
            }
        }
    }
    if (events >= 0) {
        ::close(events);
    }
}

}  // namespace lumapad
