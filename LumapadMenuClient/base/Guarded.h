#pragma once

#include <mutex>
#include <utility>

namespace lumapad {

// A value read on one thread and replaced on another: every access takes the one lock.
template <typename T>
class Guarded {
  public:
    explicit Guarded(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Stores `value` and returns what was there before, in one step.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        std::swap(value_, value);
        return value;
    }

  private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace lumapad
