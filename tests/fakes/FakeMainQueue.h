#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ports/Platform.h"

namespace lumapad::testing {

class FakeTimer;

// A main queue on virtual time, and the clock that reads it. Nothing runs by itself: the test
// drives it with runUntilIdle() and advance(). async() may be called from any thread.
class FakeMainQueue final : public MainQueue, public Clock {
  public:
    FakeMainQueue() = default;
    ~FakeMainQueue() override;

    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    std::shared_ptr<RepeatingTimer> scheduleRepeatingTimer(double interval, Task tick) override;
    void terminate() override;
    double now() const override;

    // Runs every task that is due now, also those that running tasks add, until none is left.
    // Returns whether anything ran.
    bool runUntilIdle();
    // Moves virtual time forward by `seconds`, running each task when its time comes.
    void advance(double seconds);
    // Moves virtual time forward without running anything (time spent inside a blocking call).
    void skip(double seconds);

    int pendingCount() const;
    // When the earliest queued task or timer tick falls due.
    std::optional<double> nextDueTime() const;
    int liveTimerCount() const;
    int terminateRequests() const;
    // What terminate() does besides counting (the program's loop would end and run termination).
    void setTerminateHandler(std::function<void()> handler);

  private:
    friend class FakeTimer;
    struct Entry {
        Task task;
        std::weak_ptr<FakeTimer> timer;
    };
    void schedule(double due, Entry entry);
    // Takes the earliest entry due at or before `limit`; false when there is none.
    bool takeDue(double limit, Entry& entry, double& due);

    mutable std::mutex mutex_;
    double now_ = 0.0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Entry> entries_;
    std::map<FakeTimer*, std::weak_ptr<FakeTimer>> timers_;
    int terminateRequests_ = 0;
    std::function<void()> terminateHandler_;
};

}  // namespace lumapad::testing
