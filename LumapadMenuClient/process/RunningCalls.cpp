#include "process/RunningCalls.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace lumapad {

RunningCalls::Registration::Registration(RunningCalls& calls) : calls_(calls) {
    std::lock_guard lock(calls_.mutex_);
    call_ = calls_.calls_.emplace(calls_.calls_.end());
    call_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RunningCalls::Registration::~Registration() {
    std::lock_guard lock(calls_.mutex_);
    if (call_->wakeFd >= 0) {
        ::close(call_->wakeFd);
    }
    calls_.calls_.erase(call_);
}

void RunningCalls::endAll() {
    std::lock_guard lock(mutex_);
    for (Call& call : calls_) {
        call.ended = true;
        if (call.wakeFd >= 0) {
            ::eventfd_write(call.wakeFd, 1);
        }
    }
}

}  // namespace lumapad
