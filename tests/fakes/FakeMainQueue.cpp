/*
 * Orders tasks and timer ticks in one map by due time and runs them on the thread that calls
 * runUntilIdle() or advance(). Both take entries out through takeDue(), and a valid timer puts its
 * next tick back before the current one runs. One mutex guards the clock, the entries and the
 * timers' valid flags. It is not recursive, so tasks, ticks and the terminate handler run with it
 * released.
 */
#include "fakes/FakeMainQueue.h"

namespace lumapad::testing {

class FakeTimer final : public RepeatingTimer {
  public:
    FakeTimer(FakeMainQueue& queue, double interval, Task tick)
        : queue_(queue), interval_(interval), tick_(std::move(tick)) {}
    // Takes the queue's mutex, so the last reference to a timer must not be dropped while that
    // mutex is held, and the queue must outlive its timers.
    ~FakeTimer() override {
        std::lock_guard lock(queue_.mutex_);
        queue_.timers_.erase(this);
    }
    void invalidate() override {
        std::lock_guard lock(queue_.mutex_);
        valid_ = false;
    }
    bool isValid() const override {
        std::lock_guard lock(queue_.mutex_);
        return valid_;
    }

    double interval_unlocked() const { return interval_; }
    bool valid_unlocked() const { return valid_; }
    const Task& tick() const { return tick_; }

  private:
    FakeMainQueue& queue_;
    const double interval_;
    const Task tick_;
    bool valid_ = true;
};

FakeMainQueue::~FakeMainQueue() = default;

// The caller holds mutex_. The sequence number keeps entries with equal due times in the order
// they were added: the first two tasks queued at 0.0 get the keys (0.0, 0) and (0.0, 1).
void FakeMainQueue::schedule(double due, Entry entry) {
    entries_.emplace(std::make_pair(due, sequence_++), std::move(entry));
}

void FakeMainQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    schedule(now_, Entry{std::move(task), {}});
}

void FakeMainQueue::asyncAfter(double seconds, Task task) {
    std::lock_guard lock(mutex_);
    schedule(now_ + std::max(0.0, seconds), Entry{std::move(task), {}});
}

std::shared_ptr<RepeatingTimer> FakeMainQueue::scheduleRepeatingTimer(double interval, Task tick) {
    auto timer = std::make_shared<FakeTimer>(*this, interval, std::move(tick));
    std::lock_guard lock(mutex_);
    // The queue keeps only weak references, so a timer ends when its owner drops the returned
    // pointer.
    timers_[timer.get()] = timer;
    schedule(now_ + interval, Entry{{}, timer});
    return timer;
}

void FakeMainQueue::terminate() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        ++terminateRequests_;
        handler = terminateHandler_;
    }
    if (handler) {
        handler();
    }
}

void FakeMainQueue::setTerminateHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    terminateHandler_ = std::move(handler);
}

double FakeMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool FakeMainQueue::takeDue(double limit, Entry& entry, double& due) {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || entries_.begin()->first.first > limit) {
        return false;
    }
    auto first = entries_.begin();
    due = first->first.first;
    entry = std::move(first->second);
    entries_.erase(first);
    if (due > now_) {
        now_ = due;
    }
    return true;
}

bool FakeMainQueue::runUntilIdle() {
    bool ranAny = false;
    Entry entry;
    double due = 0;
    while (takeDue(now(), entry, due)) {
        ranAny = true;
        if (entry.task) {
            Task task = std::move(entry.task);
            entry = Entry{};
            task();
            continue;
        }
        // A timer tick: runs only while the timer is valid, then comes again one interval later.
        std::shared_ptr<FakeTimer> timer = entry.timer.lock();
        entry = Entry{};
        if (!timer) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (!timer->valid_unlocked()) {
                continue;
            }
            // Counts from the due time, not from now_, so late ticks are made up: with interval 1,
            // a tick due at 1 and the clock at 3.5, ticks run for 1, 2 and 3, and the next is due
            // at 4.
            schedule(due + timer->interval_unlocked(), Entry{{}, timer});
        }
        // The copy lets the callback finish even if it drops the last reference to its own timer.
        Task tick = timer->tick();
        timer.reset();
        tick();
    }
    return ranAny;
}

void FakeMainQueue::advance(double seconds) {
    const double target = now() + seconds;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty() || entries_.begin()->first.first > target) {
                now_ = std::max(now_, target);
                break;
            }
            // Stops at each due time on the way: from 0 with tasks at 1 and 3, advance(2) runs the
            // first at 1 and ends at 2.
            now_ = std::max(now_, entries_.begin()->first.first);
        }
        runUntilIdle();
    }
    runUntilIdle();
}

void FakeMainQueue::skip(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
}

std::optional<double> FakeMainQueue::nextDueTime() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    return entries_.begin()->first.first;
}

int FakeMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

int FakeMainQueue::liveTimerCount() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& [raw, weak] : timers_) {
        // An expired timer may still be in the map while its destructor waits for this mutex.
        if (!weak.expired() && raw->valid_unlocked()) {
            ++count;
        }
    }
    return count;
}

int FakeMainQueue::terminateRequests() const {
    std::lock_guard lock(mutex_);
    return terminateRequests_;
}

}  // namespace lumapad::testing
