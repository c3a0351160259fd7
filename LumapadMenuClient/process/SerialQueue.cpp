#include "process/SerialQueue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace lumapad {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Without a wake descriptor (none was left at construction) the thread looks for new tasks this
// often instead of sleeping until one arrives.
constexpr int wakeFallbackMs = 50;

int pollTimeoutMs(const SerialQueue::Deadline& deadline, bool canBeWoken) {
    int timeout = -1;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
        timeout =
            int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 24 * 3600 * 1000));
    }
    if (!canBeWoken && (timeout < 0 || timeout > wakeFallbackMs)) {
        timeout = wakeFallbackMs;
    }
    return timeout;
}

}  // namespace

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the tail ("worker", "monitor") tells them apart.
    const QByteArray name = label_.toUtf8().right(15);
    pthread_setname_np(thread_.native_handle(), name.constData());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        wakeLocked();
    }
    thread_.join();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void SerialQueue::wakeLocked() {
    if (!sleeping_ || wakeFd_ < 0) {
        return;
    }
    sleeping_ = false;
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void SerialQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_ || closed_) {
        return;
    }
    tasks_.push_back(std::move(task));
    wakeLocked();
}

void SerialQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
        if (!running_) {
            idle_.notify_all();
        }
    }
    // The dropped tasks' captures are destroyed here, outside the lock.
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

int SerialQueue::watch(int fd, WatchHandler handler, Deadline first) {
    std::lock_guard lock(mutex_);
    const int id = nextWatch_++;
    watches_.emplace(id,
                     Watch{fd, std::make_shared<WatchHandler>(std::move(handler)), first, true});
    wakeLocked();  // the sleeping thread's poll set and time-out have changed
    return id;
}

void SerialQueue::unwatch(int id) {
    std::shared_ptr<WatchHandler> handler;
    {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() != thread_.get_id()) {
            watchDone_.wait(lock, [&] { return runningWatch_ != id; });
        }
        const auto found = watches_.find(id);
        if (found == watches_.end()) {
            return;
        }
        handler = std::move(found->second.handler);
        watches_.erase(found);
        wakeLocked();
    }
    // The handler's captures are destroyed here, outside the lock.
}

void SerialQueue::dispatchWatchesLocked(const std::vector<std::pair<int, short>>& ready) {
    const auto now = SteadyClock::now();
    for (auto& [id, watch] : watches_) {
        if (!watch.armed) {
            continue;
        }
        bool due = watch.deadline && *watch.deadline <= now;
        for (const auto& [fd, revents] : ready) {
            due = due || (fd == watch.fd && revents != 0);
        }
        if (due) {
            watch.armed = false;
            tasks_.push_back([this, id = id] { runWatch(id); });
        }
    }
}

void SerialQueue::runWatch(int id) {
    std::shared_ptr<WatchHandler> handler;
    {
        std::lock_guard lock(mutex_);
        const auto found = watches_.find(id);
        if (found == watches_.end()) {
            return;
        }
        handler = found->second.handler;
        runningWatch_ = id;
    }
    const Rearm next = (*handler)();
    // Our reference goes before unwatch() may return: once it has, the watch's captures are
    // destroyed by unwatch() itself, never later on this thread.
    handler.reset();
    std::lock_guard lock(mutex_);
    runningWatch_ = 0;
    watchDone_.notify_all();
    const auto found = watches_.find(id);
    if (found != watches_.end()) {
        if (!next.keepDescriptor) {
            found->second.fd = -1;
        }
        found->second.deadline = next.wakeAt;
        found->second.armed = true;
    }
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    std::vector<pollfd> waiting;
    std::vector<std::pair<int, short>> ready;
    for (;;) {
        if (stopping_) {
            break;
        }
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
            lock.unlock();
            task();
            task = nullptr;  // destroy captures outside the lock too
            lock.lock();
            running_ = false;
            if (tasks_.empty()) {
                idle_.notify_all();
            }
            continue;
        }
        // Nothing to run: sleep until a task arrives, a watched descriptor is readable or a
        // watch's deadline passes. A closed queue only waits for its end.
        waiting.clear();
        waiting.push_back({wakeFd_, POLLIN, 0});
        Deadline soonest;
        if (!closed_) {
            for (const auto& [id, watch] : watches_) {
                if (!watch.armed) {
                    continue;
                }
                if (watch.fd >= 0) {
                    waiting.push_back({watch.fd, POLLIN, 0});
                }
                if (watch.deadline && (!soonest || *watch.deadline < *soonest)) {
                    soonest = watch.deadline;
                }
            }
        }
        sleeping_ = true;
        lock.unlock();
        const int count =
            ::poll(waiting.data(), nfds_t(waiting.size()), pollTimeoutMs(soonest, wakeFd_ >= 0));
        if (count > 0 && (waiting[0].revents & POLLIN) != 0) {
            std::uint64_t value = 0;
            while (::read(wakeFd_, &value, sizeof(value)) < 0 && errno == EINTR) {
            }
        }
        lock.lock();
        sleeping_ = false;
        if (!closed_ && !stopping_) {
            ready.clear();
            for (std::size_t i = 1; count > 0 && i < waiting.size(); ++i) {
                ready.emplace_back(waiting[i].fd, waiting[i].revents);
            }
            dispatchWatchesLocked(ready);
        }
    }
    running_ = false;
    idle_.notify_all();
}

}  // namespace lumapad
