#pragma once

// Where work runs and when: serial queues, the main thread's queue with its timers, and the
// clock that spacing rules and deadlines read.

#include <QString>
#include <functional>
#include <memory>

namespace lumapad {

using Task = std::function<void()>;

// A serial queue: tasks run one at a time, in the order they were added.
class WorkQueue {
  public:
    virtual ~WorkQueue() = default;
    virtual QString label() const = 0;
    // Thread-safe. Returns at once.
    virtual void async(Task task) = 0;
    // Thread-safe. Drops the tasks that have not started, and every task added later; the
    // running one finishes.
    virtual void close() = 0;
};

class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    // Stops the timer for good; a tick already queued does not run afterwards.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main thread's queue: where every field, window and menu is touched.
class MainQueue {
  public:
    virtual ~MainQueue() = default;
    // Thread-safe: runs `task` on the main thread after the tasks already queued.
    virtual void async(Task task) = 0;
    // Thread-safe: runs `task` on the main thread once `seconds` have passed.
    virtual void asyncAfter(double seconds, Task task) = 0;
    // Main thread only. The first tick comes one interval after the start. Ticks also fire while
    // a menu is open or a modal window runs.
    virtual std::shared_ptr<RepeatingTimer> scheduleRepeatingTimer(double interval, Task tick) = 0;
    // Quits through the normal termination path (the delegate's termination sequence runs).
    virtual void terminate() = 0;
};

// Seconds on a monotonic scale, for spacing rules and deadlines.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

}  // namespace lumapad
