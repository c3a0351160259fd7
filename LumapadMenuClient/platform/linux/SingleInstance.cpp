#include "platform/linux/SingleInstance.h"

#include "platform/linux/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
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

}  // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, QString sharedTemporaryFolder)
    : runtimeDirectory_(std::move(runtimeDirectory)),
      sharedTemporaryFolder_(std::move(sharedTemporaryFolder)) {}

SingleInstance::SingleInstance() : SingleInstance(qEnvironmentVariable("XDG_RUNTIME_DIR")) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::chooseFolder() {
    const PrivateFolder chosen = choosePrivateFolder(runtimeDirectory_, sharedTemporaryFolder_);
    folder_ = chosen.path;
    failure_ = chosen.failure;
    return !folder_.isEmpty();
}

QString SingleInstance::handoverPath() const {
    return lockPath() + QStringLiteral(".handover");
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
    if (::lstat(native(handoverPath()).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return false;
    }
    return std::time(nullptr) - status.st_mtime < kHandoverNoteLifetimeSeconds;
}

SingleInstance::Outcome SingleInstance::acquire(double handoverWaitSeconds) {
    if (fd_ < 0 && !chooseFolder()) {
        return Outcome::failed;
    }
    // Close-on-exec: a child that inherited the descriptor would hold the lock after us.
    fd_ = ::open(native(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        failure_ = lockPath() + u"："_s + qt_error_string(errno);
        return Outcome::failed;
    }
    if (tryLock()) {
        clearHandover();
        return Outcome::acquired;
    }
    if (errno != EWOULDBLOCK) {
        failure_ = lockPath() + u"："_s + qt_error_string(errno);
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
    if (folder_.isEmpty()) {
        return;
    }
    // Whatever stands at the name goes first; the note is then a new file of ours, and a link
    // made there meanwhile makes the open fail rather than be followed.
    const QByteArray path = native(handoverPath());
    ::unlink(path.constData());
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    ::close(fd);
}

void SingleInstance::clearHandover() const {
    if (!folder_.isEmpty()) {
        ::unlink(native(handoverPath()).constData());
    }
}

}  // namespace lumapad
