#pragma once

#include <atomic>
#include <list>
#include <mutex>

namespace lumapad {

// Blocking calls that another thread may end before their time, for the program's end: each call
// registers for its length, watches its registration's descriptor in its poll beside its own,
// and finds `ended` set once endAll() has come. A call registered after endAll() is not ended.
class RunningCalls {
  public:
    struct Call {
        std::atomic<bool> ended = false;
        int wakeFd = -1;  // an eventfd that becomes readable at the end; -1 if none could be made
    };

    // One call's registration, for the scope it lives in.
    class Registration {
      public:
        explicit Registration(RunningCalls& calls);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        Call& call() { return *call_; }

      private:
        RunningCalls& calls_;
        std::list<Call>::iterator call_;
    };

    // Ends every call registered now. Thread-safe.
    void endAll();

  private:
    std::mutex mutex_;
    std::list<Call> calls_;
};

}  // namespace lumapad
