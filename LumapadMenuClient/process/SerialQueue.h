#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "ports/Queues.h"

namespace lumapad {

// A serial work queue on a thread of its own: tasks run one at a time, in order. Between tasks
// the thread can also wait on descriptors (watch()), so that a socket is read on the queue that
// handles what it brings instead of on a thread of its own.
class SerialQueue final : public WorkQueue {
  public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    // What a watch's handler wants next: whether the queue keeps waiting on its descriptor (the
    // handler may close it once it says no), and when to run again without it (nullopt: only
    // when the descriptor is ready).
    struct Rearm {
        bool keepDescriptor = true;
        Deadline wakeAt;
    };
    using WatchHandler = std::function<Rearm()>;

    explicit SerialQueue(QString label);
    // Lets the running task finish and drops the tasks that have not started.
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const override { return label_; }
    void async(Task task) override;
    void close() override;

    // Blocks until no task is queued or running (a watch waiting for its descriptor is neither).
    void waitUntilIdle();

    // Thread-safe. Once `fd` is readable (a negative `fd`: never) or `first` has passed,
    // `handler` runs as one of this queue's tasks, in order with the others; the queue waits on
    // `fd` again only after it returned, as its Rearm says. The caller keeps `fd` open until
    // unwatch() returned or the handler let it go. Returns the watch's id.
    int watch(int fd, WatchHandler handler, Deadline first = std::nullopt);
    // Thread-safe. Once it returns the watch's handler is not running (unless this is called
    // from it) and never runs again.
    void unwatch(int id);

  private:
    struct Watch {
        int fd = -1;
        std::shared_ptr<WatchHandler> handler;
        Deadline deadline;
        bool armed = true;  // false from the moment its task is queued until it returned
    };

    void run();
    void wakeLocked();
    // Queues the task of every watch whose descriptor is ready or whose deadline has passed.
    void dispatchWatchesLocked(const std::vector<std::pair<int, short>>& ready);
    void runWatch(int id);

    const QString label_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable watchDone_;
    std::deque<Task> tasks_;
    std::map<int, Watch> watches_;
    int nextWatch_ = 1;
    int runningWatch_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    bool sleeping_ = false;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace lumapad
