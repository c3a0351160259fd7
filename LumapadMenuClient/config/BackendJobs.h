#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "ports/CommandRunner.h"
#include "ports/Queues.h"

namespace lumapad {

// The worker queue every backend command runs on, and the way its results come back: on the
// main queue, and only while the program that asked still runs. A job carries values and the
// runner only; it never touches a part, which may be gone when the command ends. The parts are
// members of one delegate that outlives them, so a completion that finds this object's state
// alive finds its part alive too.
class BackendJobs {
  public:
    BackendJobs(CommandRunner& runner, MainQueue& main, std::unique_ptr<WorkQueue> worker);
    ~BackendJobs();
    BackendJobs(const BackendJobs&) = delete;
    BackendJobs& operator=(const BackendJobs&) = delete;

    // Runs `command` on the worker, reads its result there with `read`, and hands what that
    // gives to `completion` on the main queue (no completion: the result is dropped).
    template <typename Value>
    void run(const QString& command, double timeout,
             std::function<Value(const CommandResult&)> read,
             std::function<void(const Value&)> completion,
             const ExtraEnvironment& extraEnvironment = {});
    using CommandCompletion = std::function<void(const CommandResult&)>;
    void run(const QString& command, double timeout, CommandCompletion completion,
             const ExtraEnvironment& extraEnvironment = {});
    // Runs `work` on the worker and `completion` with its value on the main queue, while this
    // object exists (also after end(): a request already running still reports its values).
    template <typename Value>
    void runWork(std::function<Value()> work, std::function<void(const Value&)> completion);

    // Runs `body` on the main queue (after `seconds`), unless the program has ended by then.
    void onMain(Task body);
    void onMainAfter(double seconds, Task body);

    // The program's end: no completion runs from now on.
    void end();
    // Drops the jobs that have not started, and every job added later.
    void closeQueue() { worker_->close(); }

  private:
    struct State {
        bool ended = false;
    };
    CommandRunner& runner_;
    MainQueue& main_;
    const std::unique_ptr<WorkQueue> worker_;
    // Main thread only; a completion holds it weakly.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename Value>
void BackendJobs::run(const QString& command, double timeout,
                      std::function<Value(const CommandResult&)> read,
                      std::function<void(const Value&)> completion,
                      const ExtraEnvironment& extraEnvironment) {
    CommandRunner& runner = runner_;
    MainQueue& main = main_;
    std::weak_ptr<State> weak = state_;
    worker_->async([&runner, &main, weak, command, timeout, extraEnvironment,
                    read = std::move(read), completion = std::move(completion)] {
        const CommandResult result = runner.run(command, timeout, extraEnvironment);
        if (!completion) {
            return;
        }
        Value value = read(result);
        main.async([weak, value = std::move(value), completion] {
            if (auto state = weak.lock(); state && !state->ended) {
                completion(value);
            }
        });
    });
}

template <typename Value>
void BackendJobs::runWork(std::function<Value()> work,
                          std::function<void(const Value&)> completion) {
    MainQueue& main = main_;
    std::weak_ptr<State> weak = state_;
    worker_->async([&main, weak, work = std::move(work), completion = std::move(completion)] {
        Value value = work();
        main.async([weak, value = std::move(value), completion] {
            if (weak.lock()) {
                completion(value);
            }
        });
    });
}

}  // namespace lumapad
