#include "platform/linux/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

namespace lumapad {

namespace {

QString handoverPath() {
    return SingleInstance::lockPath() + QStringLiteral(".handover");
}

// A note older than this was left by a restart that never reached its successor.
const int kHandoverNoteLifetimeSeconds = 60;

}  // namespace

QString SingleInstance::lockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir()) {
        return runtime + QStringLiteral("/lumapad-menu-client.lock");
    }
    return QStringLiteral("/tmp/lumapad-menu-client-%1.lock").arg(getuid());
}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::tryLock() {
    return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::Outcome SingleInstance::acquire(double handoverWaitSeconds) {
    // Close-on-exec: a child that inherited the descriptor would hold the lock after us.
    fd_ = ::open(QFile::encodeName(lockPath()).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        // No lock file can be made (a read-only runtime folder): nothing to coordinate with.
        return Outcome::acquired;
    }
    if (tryLock()) {
        clearHandover();
        return Outcome::acquired;
    }
    const QFileInfo note(handoverPath());
    const bool handingOver =
        note.exists() &&
        note.lastModified().secsTo(QDateTime::currentDateTime()) < kHandoverNoteLifetimeSeconds;
    if (!handingOver) {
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

void SingleInstance::noteHandover() {
    QFile note(handoverPath());
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        note.write(QByteArray::number(qint64(getpid())));
    }
}

void SingleInstance::clearHandover() {
    QFile::remove(handoverPath());
}

}  // namespace lumapad
