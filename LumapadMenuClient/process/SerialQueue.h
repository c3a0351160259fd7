#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "ports/Queues.h"

namespace lumapad {

// A serial work queue on a thread of its own: tasks run one at a time, in order.
class SerialQueue final : public WorkQueue {
  public:
    explicit SerialQueue(QString label);
    // Lets the running task finish and drops the tasks that have not started.
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const override { return label_; }
    void async(Task task) override;
    void close() override;

    // Blocks until no task is queued or running.
    void waitUntilIdle();

  private:
    void run();

    const QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace lumapad
