#include "platform/linux/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

namespace lumapad {

namespace {

using namespace Qt::StringLiterals;

// A note older than this was left by a restart that never reached its successor.
const int kHandoverNoteLifetimeSeconds = 60;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The home folder of this user's account, for a start without $HOME.
QString accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? QFile::decodeName(entry->pw_dir)
                                                        : QString();
}

QString thisHost() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return QFile::decodeName(name);
}

QString homeFromEnvironment() {
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(u'/') ? home : accountHome();
}

enum class FolderKind {
    shared,  // .local and .local/state: other programs use them too
    ours,    // the program's own two
};

// Why the folder open at `fd` may not hold the lock; empty when it may. A folder of ours that a
// umask or an older copy left open to others is narrowed to 0700: being ours, no one else can
// have made it, and what they may have put in it is checked at the lock file.
QString unfitFolder(int fd, FolderKind kind) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return qt_error_string(errno);
    }
    const bool ours = status.st_uid == ::getuid();
    if (!ours && (kind == FolderKind::ours || status.st_uid != 0)) {
        return QCoreApplication::translate("SingleInstance", "資料夾屬於另一個使用者");
    }
    if (kind == FolderKind::shared) {
        // Group write is fine for the user's own primary group: Debian's USERGROUPS_ENAB gives
        // each user a group of their own and a umask of 002, so programs make ~/.local 0775.
        const bool othersMayWrite =
            (status.st_mode & S_IWOTH) != 0 ||
            ((status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getgid());
        return othersMayWrite
                   ? QCoreApplication::translate("SingleInstance", "其他使用者可以更改這個資料夾")
                   : QString();
    }
    if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        return qt_error_string(errno);
    }
    return {};
}

// Why the lock file open at `fd` is not ours alone; empty when it is.
QString unfitLockFile(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return qt_error_string(errno);
    }
    if (status.st_uid != ::getuid()) {
        return QCoreApplication::translate("SingleInstance", "鎖定檔屬於另一個使用者");
    }
    return {};
}

}  // namespace

QString hostFolderName(const QString& host) {
    QString name = host;
    name.replace(u'/', u'_');
    name.remove(QChar(u'\0'));
    if (name.isEmpty() || name == u"." || name == u"..") {
        return u"unnamed-host"_s;
    }
    return name;
}

SingleInstance::SingleInstance(QString home, QString host)
    : home_(std::move(home)),
      host_(hostFolderName(host)),
      folder_(home_ + u"/.local/state/lumapad-menu-client/"_s + host_) {}

SingleInstance::SingleInstance() : SingleInstance(homeFromEnvironment(), thisHost()) {}

SingleInstance::~SingleInstance() {
    release();
    if (folderFd_ >= 0) {
        ::close(folderFd_);
    }
}

void SingleInstance::fail(const QString& path, const QString& reason) {
    failure_ = QCoreApplication::translate("SingleInstance", "%1：%2").arg(path, reason);
}

bool SingleInstance::openFolder() {
    if (!home_.startsWith(u'/')) {
        failure_ = QCoreApplication::translate("SingleInstance", "找不到家目錄（HOME 未設定）");
        return false;
    }
    // The home folder itself may be a link (/home on another disk); nothing below it may.
    int fd = ::open(native(home_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(home_, qt_error_string(errno));
        return false;
    }
    QString path = home_;
    const std::pair<QString, FolderKind> parts[] = {
        {u".local"_s, FolderKind::shared},
        {u"state"_s, FolderKind::shared},
        {u"lumapad-menu-client"_s, FolderKind::ours},
        {host_, FolderKind::ours},
    };
    for (const auto& [name, kind] : parts) {
        path += u'/' + name;
        const QByteArray entry = native(name);
        const bool made = ::mkdirat(fd, entry.constData(), 0700) == 0;
        if (!made && errno != EEXIST) {
            fail(path, qt_error_string(errno));
            ::close(fd);
            return false;
        }
        const int next =
            ::openat(fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(fd);
        if (next < 0) {
            fail(path,
                 openError == ELOOP || openError == ENOTDIR
                     ? QCoreApplication::translate("SingleInstance", "這不是資料夾（可能是連結）")
                     : qt_error_string(openError));
            return false;
        }
        fd = next;
        // What we made is 0700 whatever the umask said (one of 0777 would lock us out).
        if (made) {
            ::fchmod(fd, 0700);
        }
        if (const QString reason = unfitFolder(fd, kind); !reason.isEmpty()) {
            fail(path, reason);
            ::close(fd);
            return false;
        }
    }
    folderFd_ = fd;
    return true;
}

bool SingleInstance::tryLock() {
    int rc = 0;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool SingleInstance::freshHandoverNote() const {
    struct stat status {};
    if (::fstatat(folderFd_, kHandoverName, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    return std::time(nullptr) - status.st_mtime < kHandoverNoteLifetimeSeconds;
}

SingleInstance::Outcome SingleInstance::acquire(double handoverWaitSeconds) {
    release();
    if (folderFd_ < 0 && !openFolder()) {
        return Outcome::failed;
    }
    // Close-on-exec: a child that inherited the descriptor would hold the lock after us.
    fd_ = ::openat(folderFd_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        fail(lockPath(), qt_error_string(errno));
        return Outcome::failed;
    }
    if (const QString reason = unfitLockFile(fd_); !reason.isEmpty()) {
        fail(lockPath(), reason);
        release();
        return Outcome::failed;
    }
    if (tryLock()) {
        clearHandover();
        return Outcome::acquired;
    }
    if (errno != EWOULDBLOCK) {
        // NFS without its lock service, some FUSE and 9p file systems: the home folder cannot
        // hold a lock at all, which the user has to hear about rather than "already running".
        const int error = errno;
        const bool unsupported =
            error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
        fail(lockPath(), unsupported
                             ? QCoreApplication::translate(
                                   "SingleInstance", "這個資料夾所在的檔案系統不支援檔案鎖定（%1）")
                                   .arg(qt_error_string(error))
                             : qt_error_string(error));
        release();
        return Outcome::failed;
    }
    if (!freshHandoverNote()) {
        return Outcome::anotherRunning;
    }
    // The instance that started us is stopping the backend; our start-up must come after that,
    // or its stop would end our first reconnect. Start-up has nothing else to do meanwhile.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(qint64(handoverWaitSeconds * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (tryLock()) {
            clearHandover();
            return Outcome::acquiredAfterWait;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    clearHandover();
    return Outcome::handoverTimedOut;
}

void SingleInstance::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SingleInstance::noteHandover() const {
    if (folderFd_ < 0) {
        return;
    }
    // Whatever stands at the name goes first; the note is then a new file of ours, and a link
    // made there meanwhile makes the open fail rather than be followed.
    ::unlinkat(folderFd_, kHandoverName, 0);
    const int fd = ::openat(folderFd_, kHandoverName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    ::close(fd);
}

void SingleInstance::clearHandover() const {
    if (folderFd_ >= 0) {
        ::unlinkat(folderFd_, kHandoverName, 0);
    }
}

}  // namespace lumapad
