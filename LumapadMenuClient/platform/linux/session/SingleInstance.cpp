#include "platform/linux/session/SingleInstance.h"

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
      folderPath_(home_ + u"/.local/state/lumapad-menu-client/"_s + host_) {}

SingleInstance::SingleInstance() : SingleInstance(homeFromEnvironment(), thisHost()) {}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::fail(const QString& path, const QString& reason, Remedy remedy,
                          const QString& remedyPath) {
    failure_ = QCoreApplication::translate("SingleInstance", "%1：%2").arg(path, reason);
    remedy_ = remedy;
    remedyPath_ = remedyPath;
}

QString SingleInstance::advice() const {
    switch (remedy_) {
        case Remedy::none:
            return {};
        case Remedy::setHome:
            return QCoreApplication::translate(
                "SingleInstance", "請把環境變數 HOME 設為你的家目錄，再啟動 Lumapad。");
        case Remedy::writableHome:
            return QCoreApplication::translate(
                       "SingleInstance",
                       "請確認你的家目錄 %1 可以寫入（沒有以唯讀方式掛載，也還有空間），"
                       "或把 HOME 設為你自己可以寫入的家目錄，再啟動 Lumapad。")
                .arg(remedyPath_);
        case Remedy::replaceWithFolder:
            return QCoreApplication::translate(
                       "SingleInstance",
                       "請把 %1 換成一般的資料夾（不能是連結或檔案），再啟動 Lumapad。")
                .arg(remedyPath_);
        case Remedy::remove:
            return QCoreApplication::translate(
                       "SingleInstance",
                       "請刪除 %1（若它屬於另一個使用者，需要系統管理員權限），"
                       "Lumapad 下次啟動時會自己重新建立。")
                .arg(remedyPath_);
        case Remedy::takeOwnership:
            return QCoreApplication::translate(
                       "SingleInstance",
                       "請讓 %1 屬於你，並取消其他使用者的寫入權限（例如由系統管理員執行 chown 與 "
                       "chmod go-w），再啟動 Lumapad。")
                .arg(remedyPath_);
        case Remedy::fileLocks:
            return QCoreApplication::translate(
                "SingleInstance",
                "請讓家目錄所在的檔案系統支援檔案鎖定（NFS：啟用它的鎖定服務，或以 nolock "
                "選項掛載），再啟動 Lumapad。");
    }
    return {};
}

bool SingleInstance::openFolder() {
    if (!home_.startsWith(u'/')) {
        failure_ = QCoreApplication::translate("SingleInstance", "找不到家目錄（HOME 未設定）");
        remedy_ = Remedy::setHome;
        return false;
    }
    // The home folder itself may be a link (/home on another disk); nothing below it may.
    PrivateFolder folder = openFolderAt(home_);
    const std::pair<QString, FolderUse> parts[] = {
        {u".local"_s, FolderUse::shared},
        {u"state"_s, FolderUse::shared},
        {u"lumapad-menu-client"_s, FolderUse::own},
        {host_, FolderUse::own},
    };
    FolderUse failedUse = FolderUse::shared;
    for (const auto& [name, use] : parts) {
        if (!folder.isOpen()) {
            break;
        }
        folder = openFolderIn(folder.folder, name, use);
        failedUse = use;
    }
    if (!folder.isOpen()) {
        failure_ = folder.failure;
        remedyPath_ = folder.problemPath;
        // What the user can do differs: a folder of the program's own can go (it is made
        // again), one that other programs keep files in must be mended.
        switch (folder.problem) {
            case FolderProblem::notAFolder:
                remedy_ = failedUse == FolderUse::own ? Remedy::remove : Remedy::replaceWithFolder;
                break;
            case FolderProblem::foreignOwner:
                remedy_ = failedUse == FolderUse::own ? Remedy::remove : Remedy::takeOwnership;
                break;
            case FolderProblem::writableByOthers:
                remedy_ = Remedy::takeOwnership;
                break;
            case FolderProblem::none:
            case FolderProblem::system:
                remedy_ = Remedy::writableHome;
                remedyPath_ = home_;
                break;
        }
        return false;
    }
    folder_ = std::move(folder.folder);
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
    if (::fstatat(folder_.fd(), kHandoverName, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::getuid()) {
        return false;
    }
    return std::time(nullptr) - status.st_mtime < kHandoverNoteLifetimeSeconds;
}

SingleInstance::Outcome SingleInstance::acquire(double handoverWaitSeconds) {
    release();
    if (!folder_.isOpen() && !openFolder()) {
        return Outcome::failed;
    }
    // Close-on-exec: a child that inherited the descriptor would hold the lock after us.
    fd_ = ::openat(folder_.fd(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        // A link or a folder at the lock file's name can go; otherwise the home folder refused.
        const int error = errno;
        const bool planted = error == ELOOP || error == EISDIR;
        fail(lockPath(), qt_error_string(error), planted ? Remedy::remove : Remedy::writableHome,
             planted ? lockPath() : home_);
        return Outcome::failed;
    }
    if (const QString reason = unfitLockFile(fd_); !reason.isEmpty()) {
        fail(lockPath(), reason, Remedy::remove, lockPath());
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
        fail(lockPath(),
             unsupported ? QCoreApplication::translate(
                               "SingleInstance", "這個資料夾所在的檔案系統不支援檔案鎖定（%1）")
                               .arg(qt_error_string(error))
                         : qt_error_string(error),
             Remedy::fileLocks, home_);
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
    if (!folder_.isOpen()) {
        return;
    }
    // Whatever stands at the name goes first; the note is then a new file of ours, and a link
    // made there meanwhile makes the open fail rather than be followed.
    ::unlinkat(folder_.fd(), kHandoverName, 0);
    const int fd = ::openat(folder_.fd(), kHandoverName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    ::close(fd);
}

void SingleInstance::clearHandover() const {
    if (folder_.isOpen()) {
        ::unlinkat(folder_.fd(), kHandoverName, 0);
    }
}

}  // namespace lumapad
