#pragma once

#include <QString>

namespace lumapad {

// Keeps one instance of the program per user supervising the backend. The instance holds an
// advisory lock on a file in the user's runtime folder for as long as it runs, up to the end
// of its termination (the backend stop). The kernel drops the lock when the process dies, so a
// killed instance never blocks the next start.
//
// A restart leaves a handover note before starting its successor; the successor then waits for
// the old instance's termination instead of giving up at once.
class SingleInstance {
  public:
    enum class Outcome {
        acquired,           // no other instance
        acquiredAfterWait,  // the restarting instance finished its termination
        handoverTimedOut,   // it did not finish in time; this one goes on anyway
        anotherRunning,     // started by hand while an instance runs
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock; with a handover note present, waits up to `handoverWaitSeconds` for it.
    Outcome acquire(double handoverWaitSeconds);
    // Lets the next instance start (after the termination sequence).
    void release();

    // Called by the instance that restarts, before it starts its successor.
    static void noteHandover();
    static void clearHandover();

    // $XDG_RUNTIME_DIR/lumapad-menu-client.lock, or a per-user file in /tmp without it.
    static QString lockPath();

  private:
    bool tryLock();
    int fd_ = -1;
};

}  // namespace lumapad
