#pragma once

#include <QString>

#include "platform/linux/session/PrivateFolder.h"

namespace lumapad {

// Keeps one instance of the program per user and host supervising the backend. The instance
// holds an advisory lock on a file in a folder only its user may enter, for as long as it runs, up
// to the end of its termination (the backend stop). The kernel drops the lock when the process
// dies, so a killed instance never blocks the next start.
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

    // The folder: <home>/.local/state/lumapad-menu-client/<host>. Each part is made when
    // missing and opened without following a link; .local and .local/state must belong to this
    // user (or root) and be writable by no one else (a group may write only when it is the
    // user's own primary group), the last two belong to this user and are kept at mode 0700.
    // Anything else there is refused, never used: a folder another user made could hold the lock
    // for good, and a link would send our writes elsewhere. The host is part of the name because a
    // home folder may be shared by several machines, each with a backend of its own.
    SingleInstance(QString home, QString host);
    // $HOME (else the account's home folder) and this machine's host name. Deliberately not
    // $XDG_RUNTIME_DIR or $XDG_STATE_HOME: logins without pam_systemd, su, ssh and cron leave
    // them unset or set them otherwise, and two starts of one user must meet at one lock.
    SingleInstance();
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

    // The lock file (also before acquire()); after a failure, why there is none, for the user,
    // and what the user can do about it (one or two sentences).
    QString lockPath() const { return folderPath_ + u'/' + QLatin1String(kLockName); }
    QString failure() const { return failure_; }
    QString advice() const;

  private:
    enum class Remedy {
        none,
        setHome,            // $HOME unset
        writableHome,       // the system refused to make or open something under it
        replaceWithFolder,  // a link or file where a shared folder (~/.local/state) belongs
        remove,             // something at the name of one of our own folders or the lock
        takeOwnership,      // a shared folder of another user's, or one others may change
        fileLocks,          // the home folder's file system has no locks
    };
    static constexpr char kLockName[] = "lumapad-menu-client.lock";
    static constexpr char kHandoverName[] = "lumapad-menu-client.lock.handover";
    bool openFolder();
    bool freshHandoverNote() const;
    bool tryLock();
    void fail(const QString& path, const QString& reason, Remedy remedy, const QString& remedyPath);

    const QString home_;
    const QString host_;
    const QString folderPath_;
    QString failure_;
    Remedy remedy_ = Remedy::none;
    QString remedyPath_;
    OpenFolder folder_;
    int fd_ = -1;
};

// A host name as one folder name: a slash would make it a path, and an empty name, "." and ".."
// would name another folder.
QString hostFolderName(const QString& host);

}  // namespace lumapad
