#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>

namespace lumapad {

namespace {

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Removes what earlier replacements left behind when they were killed between creating their
// temporary file and renaming it. Only one instance of the program runs per user, so no other
// replacement can be writing one of these now.
void removeLeftoverTemporaries(const QString& folder, const QString& hidden) {
    const QString prefix = hidden + QStringLiteral(".tmp-");
    const QStringList leftovers =
        QDir(folder).entryList({prefix + QStringLiteral("??????")},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& leftover : leftovers) {
        struct stat info {};
        const QByteArray path = QFile::encodeName(folder + u'/' + leftover);
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            ::unlink(path.constData());
        }
    }
}

}  // namespace

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

std::optional<QString> resolveSymbolicLinks(const QString& path, int* error) {
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0) {
            if (errno == ENOENT) {
                return current;
            }
            *error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            return current;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), buffer, sizeof buffer);
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const QString target = QFile::decodeName(QByteArray(buffer, length));
        current = target.startsWith(u'/') ? target : folderOf(current) + u'/' + target;
    }
    *error = ELOOP;
    return std::nullopt;
}

FileReadOutcome readWholeFile(const QString& path, QByteArray* bytes, int* error, qint64 limit) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return errno == ENOENT ? FileReadOutcome::missing : FileReadOutcome::failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        *error = errno;
        ::close(fd);
        return FileReadOutcome::failed;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return FileReadOutcome::notRegularFile;
    }
    if (status.st_size > limit) {
        ::close(fd);
        return FileReadOutcome::tooLarge;
    }
    // One buffer of the file's size (plus room to notice growth) instead of growing by pieces;
    // never more than one byte beyond the limit.
    qsizetype filled = 0;
    bytes->resize(qsizetype(std::min<qint64>(status.st_size + 4096, limit + 1)));
    for (;;) {
        if (filled == bytes->size()) {
            if (filled > limit) {
                ::close(fd);
                bytes->clear();
                return FileReadOutcome::tooLarge;
            }
            bytes->resize(qsizetype(std::min<qint64>(qint64(bytes->size()) * 2, limit + 1)));
        }
        const ssize_t got = ::read(fd, bytes->data() + filled, size_t(bytes->size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = errno;
            ::close(fd);
            return FileReadOutcome::failed;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::close(fd);
    if (filled > limit) {
        bytes->clear();
        return FileReadOutcome::tooLarge;
    }
    bytes->truncate(filled);
    return FileReadOutcome::read;
}

int replaceFileAtomically(const QString& path, const QByteArray& bytes, mode_t newFileMode) {
    int error = 0;
    const std::optional<QString> resolved = resolveSymbolicLinks(path, &error);
    if (!resolved) {
        return error;
    }
    const QString& target = *resolved;
    const QByteArray nativeTarget = QFile::encodeName(target);
    struct stat existing {};
    const bool exists = ::stat(nativeTarget.constData(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        return errno;
    }

    const QString folder = folderOf(target);
    const QString name = target.mid(target.lastIndexOf(u'/') + 1);
    // A hidden name beside the target, which the backend does not take for a file of its own.
    const QString hidden = name.startsWith(u'.') ? name : QStringLiteral(".") + name;
    removeLeftoverTemporaries(folder, hidden);
    QByteArray temporary =
        QFile::encodeName(folder + u'/' + hidden + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    auto fail = [&](int failure) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failure;
    };
    // mkostemp creates 0600; an existing file keeps its own bits (and, where allowed, its owner).
    if (::fchmod(fd, exists ? existing.st_mode & 07777 : newFileMode) != 0) {
        return fail(errno);
    }
    if (exists) {
        struct stat created {};
        if (::fstat(fd, &created) == 0 &&
            (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
            [[maybe_unused]] const int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
        }
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        return failure;
    }
    if (::rename(temporary.constData(), nativeTarget.constData()) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        return failure;
    }
    // The rename is only durable once the folder's entry is on disk. The new content is in place
    // either way, so a folder that cannot be synced is not reported as a failed replacement.
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

}  // namespace lumapad
