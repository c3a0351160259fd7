#pragma once

#include <QString>

namespace lumapad {

// Keeps one instance of the program per user supervising the backend. The instance holds an
// advisory lock on a file in a folder only its user may enter, for as long as it runs, up to the
// end of its termination (the backend stop). The kernel drops the lock when the process dies, so
// a killed instance never blocks the next start.
//
// A restart leaves a handover note beside the lock before starting its successor; the successor
// then waits for the old instance's termination instead of giving up at once.
class SingleInstance {
  public:
    enum class Outcome {
        acquired,           // no other instance
        acquiredAfterWait,  // the restarting instance finished its termination
        handoverTimedOut,   // it did not finish in time; this one goes on anyway
        anotherRunning,     // started by hand while an instance runs
        failed,             // no lock could be taken: failure() says why
    };

    // The folder: choosePrivateFolder(runtimeDirectory, sharedTemporaryFolder) (PrivateFolder.h).
    // A folder in /tmp that another user made first is refused: a lock there could be held by
    // that user for good.
    explicit SingleInstance(QString runtimeDirectory,
                            QString sharedTemporaryFolder = QStringLiteral("/tmp"));
    SingleInstance();  // from $XDG_RUNTIME_DIR
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock; with a handover note present, waits up to `handoverWaitSeconds` for it.
    Outcome acquire(double handoverWaitSeconds);
    // Lets the next instance start (after the termination sequence).
    void release();

    // Called by the instance that restarts, before it starts its successor: a new file (a link
    // or file planted at its name is removed, never followed).
    void noteHandover() const;
    void clearHandover() const;

    // After acquire(): the lock file; after a failure, why there is none, for the user.
    QString lockPath() const { return folder_.isEmpty() ? QString() : folder_ + kLockName; }
    QString failure() const { return failure_; }

  private:
    static inline const QString kLockName = QStringLiteral("/lumapad-menu-client.lock");
    bool chooseFolder();
    QString handoverPath() const;
    bool freshHandoverNote() const;
    bool tryLock();

    const QString runtimeDirectory_;
    const QString sharedTemporaryFolder_;
    QString folder_;
    QString failure_;
    int fd_ = -1;
};

}  // namespace lumapad
