#include "config/BackendJobs.h"

namespace lumapad {

BackendJobs::BackendJobs(CommandRunner& runner, MainQueue& main, std::unique_ptr<WorkQueue> worker)
    : runner_(runner), main_(main), worker_(std::move(worker)) {}

BackendJobs::~BackendJobs() {
    // From here on a job finishing on the worker finds no state behind its weak reference, so
    // nothing it posts runs into what is being torn down.
    state_.reset();
    worker_->close();
}

void BackendJobs::run(const QString& command, double timeout, CommandCompletion completion,
                      const ExtraEnvironment& extraEnvironment) {
    run<CommandResult>(
        command, timeout, [](const CommandResult& result) { return result; }, std::move(completion),
        extraEnvironment);
}

void BackendJobs::onMain(Task body) {
    std::weak_ptr<State> weak = state_;
    main_.async([weak, body = std::move(body)] {
        if (auto state = weak.lock(); state && !state->ended) {
            body();
        }
    });
}

void BackendJobs::onMainAfter(double seconds, Task body) {
    std::weak_ptr<State> weak = state_;
    main_.asyncAfter(seconds, [weak, body = std::move(body)] {
        if (auto state = weak.lock(); state && !state->ended) {
            body();
        }
    });
}

void BackendJobs::end() {
    state_->ended = true;
}

}  // namespace lumapad
