#include "platform/linux/network/NetlinkPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/linux/network/PathSnapshot.h"
#include "platform/linux/network/RtnetlinkClient.h"
#include "process/SerialQueue.h"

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

    void deliver(WorkQueue& queue, const NetworkPath& path, const std::shared_ptr<Delivery>& self) {
        queue.async([self, path] {
            std::lock_guard lock(self->mutex);
            if (!self->cancelled && self->handler) {
                self->handler(path);
            }
        });
    }
};

// What the watch on the monitor's queue reads with; touched only there.
struct NetlinkPathMonitor::Reader {
    int events = -1;
    std::unique_ptr<RtnetlinkClient> kernel;  // opened at the first look, on the queue
    PathSnapshot last;
    // The path is read once a burst has been quiet for the quiet period, and at the latest
    // after the cap, so that a link that keeps flapping is still reported.
    bool pending = false;
    SteadyClock::time_point burstStart;
    SteadyClock::time_point deadline;

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { closeEvents(); }

    void closeEvents() {
        if (events >= 0) {
            ::close(events);
            events = -1;
        }
    }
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
    auto* serial = dynamic_cast<SerialQueue*>(&queue);
    if (serial == nullptr) {
        delivery_->deliver(queue, unobservablePath(), delivery_);
        return;
    }
    // Subscribe before the first read so that no change falls between the two.
    auto reader = std::make_shared<Reader>();
    reader->events = openEventSocket();
    const auto burstCap = quietPeriod_ * 5;
    auto look = [reader, serial, burstCap, quietPeriod = quietPeriod_, sysfs = sysfsNetRoot_,
                 delivery = delivery_]() -> SerialQueue::Rearm {
        Reader& r = *reader;
        const auto read = [&] { return readPathSnapshot(*r.kernel, sysfs); };
        if (!r.kernel) {
            r.kernel = std::make_unique<RtnetlinkClient>();
            if (!r.kernel->isOpen()) {
                r.closeEvents();
                delivery->deliver(*serial, unobservablePath(), delivery);
                return {false, std::nullopt};
            }
            r.last = read();
            delivery->deliver(*serial, r.last.networkPath(), delivery);
        } else if (r.events >= 0) {
            const Drained drained = drainEvents(r.events);
            if (drained == Drained::broken) {
                r.closeEvents();
            } else if (drained == Drained::events) {
                const auto now = SteadyClock::now();
                if (!r.pending) {
                    r.pending = true;
                    r.burstStart = now;
                }
                r.deadline = std::min(now + quietPeriod, r.burstStart + burstCap);
            }
        }
        if (r.pending && SteadyClock::now() >= r.deadline) {
            r.pending = false;
            PathSnapshot current = read();
            if (current != r.last) {
                r.last = std::move(current);
                delivery->deliver(*serial, r.last.networkPath(), delivery);
            }
        }
        if (r.events < 0 && !r.pending) {
            // Without the event socket, fall back to looking now and then.
            r.pending = true;
            r.burstStart = SteadyClock::now();
            r.deadline = r.burstStart + pollingInterval;
        }
        return {r.events >= 0, r.pending ? SerialQueue::Deadline(r.deadline) : std::nullopt};
    };
    queue_ = serial;
    watch_ = serial->watch(reader->events, std::move(look), SteadyClock::now());
}

void NetlinkPathMonitor::cancel() {
    {
        std::lock_guard lock(delivery_->mutex);
        delivery_->cancelled = true;
    }
    std::lock_guard lock(lifecycle_);
    if (queue_ != nullptr && watch_ != 0) {
        // Waits for a running look; the reader (and its sockets) goes with the watch's handler.
        queue_->unwatch(watch_);
        watch_ = 0;
    }
}

}  // namespace lumapad
