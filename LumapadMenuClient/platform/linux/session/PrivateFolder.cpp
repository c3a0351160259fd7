#include "platform/linux/session/PrivateFolder.h"

#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <utility>

namespace lumapad {

namespace {

using namespace Qt::StringLiterals;

const QByteArray kTemporaryMark = ".tmp-";

QString notAFolder() {
    return QCoreApplication::translate("PrivateFolder", "這不是資料夾（可能是連結）");
}

// Why the folder open at `fd` may not be used as `use` says; none when it may.
FolderProblem unfitFolder(int fd, FolderUse use, QString* reason) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        *reason = qt_error_string(errno);
        return FolderProblem::system;
    }
    const bool ours = status.st_uid == ::getuid();
    if (!ours && (use == FolderUse::own || status.st_uid != 0)) {
        *reason = QCoreApplication::translate("PrivateFolder", "資料夾屬於另一個使用者");
        return FolderProblem::foreignOwner;
    }
    if (use == FolderUse::shared) {
        // Group write is fine for the user's own primary group: Debian's USERGROUPS_ENAB gives
        // each user a group of their own and a umask of 002, so programs make ~/.local 0775.
        const bool othersMayWrite =
            (status.st_mode & S_IWOTH) != 0 ||
            ((status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getgid());
        if (othersMayWrite) {
            *reason = QCoreApplication::translate("PrivateFolder", "其他使用者可以更改這個資料夾");
            return FolderProblem::writableByOthers;
        }
        return FolderProblem::none;
    }
    if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        *reason = qt_error_string(errno);
        return FolderProblem::system;
    }
    return FolderProblem::none;
}

PrivateFolder refused(const QString& path, FolderProblem problem, const QString& reason) {
    return {{}, failureAt(path, reason), problem, path};
}

QByteArray randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, '\0');
    for (char& c : suffix) {
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    }
    return suffix;
}

bool isTemporaryName(const QByteArray& name) {
    const qsizetype mark = name.lastIndexOf(kTemporaryMark);
    return name.startsWith('.') && mark > 0 && name.size() - mark == kTemporaryMark.size() + 6;
}

bool isOwnFileAt(int fd, const QByteArray& name) {
    struct stat status {};
    return ::fstatat(fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_uid == ::getuid();
}

}  // namespace

QString failureAt(const QString& path, const QString& reason) {
    return QCoreApplication::translate("PrivateFolder", "%1：%2").arg(path, reason);
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

PrivateFolder openFolderAt(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return refused(path, FolderProblem::system, qt_error_string(errno));
    }
    return {OpenFolder(fd, path), {}, FolderProblem::none, {}};
}

PrivateFolder openFolderIn(const OpenFolder& parent, const QString& name, FolderUse use) {
    const QString path = parent.path() == u"/" ? u'/' + name : parent.path() + u'/' + name;
    const QByteArray entry = QFile::encodeName(name);
    if (!parent.isOpen() || entry.isEmpty() || entry.contains('/') || entry == "." ||
        entry == "..") {
        return refused(path, FolderProblem::system, qt_error_string(EINVAL));
    }
    const bool made = ::mkdirat(parent.fd(), entry.constData(), 0700) == 0;
    if (!made && errno != EEXIST) {
        return refused(path, FolderProblem::system, qt_error_string(errno));
    }
    const int fd =
        ::openat(parent.fd(), entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ELOOP || error == ENOTDIR
                   ? refused(path, FolderProblem::notAFolder, notAFolder())
                   : refused(path, FolderProblem::system, qt_error_string(error));
    }
    OpenFolder folder(fd, path);
    // What we made is 0700 whatever the umask said (one of 0777 would lock us out).
    if (made) {
        ::fchmod(fd, 0700);
    }
    QString reason;
    if (const FolderProblem problem = unfitFolder(fd, use, &reason);
        problem != FolderProblem::none) {
        return refused(path, problem, reason);
    }
    return {std::move(folder), {}, FolderProblem::none, {}};
}

PrivateFolder choosePrivateFolder(const QString& runtimeDirectory, const QString& cacheDirectory) {
    if (runtimeDirectory.startsWith(u'/')) {
        PrivateFolder runtime = openFolderAt(runtimeDirectory);
        struct stat status {};
        // The system's folder for the user (pam_systemd's /run/user/<uid>, 0700): used as it is,
        // and only when no one else may enter it.
        if (runtime.isOpen() && ::fstat(runtime.folder.fd(), &status) == 0 &&
            status.st_uid == ::getuid() && (status.st_mode & 077) == 0) {
            return runtime;
        }
    }
    if (!cacheDirectory.startsWith(u'/')) {
        return {{},
                QCoreApplication::translate("PrivateFolder", "沒有 XDG_RUNTIME_DIR，也沒有 HOME"),
                FolderProblem::system,
                {}};
    }
    // The cache folder itself may be missing on a fresh account; it is the user's to share.
    ::mkdir(QFile::encodeName(cacheDirectory).constData(), 0700);
    PrivateFolder cache = openFolderAt(cacheDirectory);
    if (!cache.isOpen()) {
        return cache;
    }
    return openFolderIn(cache.folder, u"lumapad-menu-client"_s, FolderUse::own);
}

QString userCacheFolder() {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.startsWith(u'/')) {
        return cache;
    }
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(u'/') ? home + u"/.cache"_s : QString();
}

int replaceFileIn(const OpenFolder& folder, const QString& name, const QByteArray& bytes,
                  mode_t mode) {
    const QByteArray target = QFile::encodeName(name);
    if (!folder.isOpen() || target.isEmpty() || target.contains('/')) {
        return EINVAL;
    }
    const QByteArray hidden = target.startsWith('.') ? target : '.' + target;
    QByteArray temporary;
    int fd = -1;
    // A fresh name each time and O_EXCL: whatever stands at a name we did not just make (a
    // link planted there) makes the open fail instead of being written through.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = hidden + kTemporaryMark + randomSuffix();
        fd = ::openat(folder.fd(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (fd < 0) {
        return EEXIST;
    }
    auto fail = [&](int failure) {
        ::close(fd);
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        return failure;
    };
    // openat's mode is narrowed by the umask; the file gets what was asked for.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int failure = errno;
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        return failure;
    }
    // renameat over a link replaces the link itself; its target is never opened.
    if (::renameat(folder.fd(), temporary.constData(), folder.fd(), target.constData()) != 0) {
        const int failure = errno;
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        return failure;
    }
    ::fsync(folder.fd());
    return 0;
}

bool isOwnFileIn(const OpenFolder& folder, const QString& name) {
    return folder.isOpen() && isOwnFileAt(folder.fd(), QFile::encodeName(name));
}

std::optional<QByteArray> readOwnFileIn(const OpenFolder& folder, const QString& name,
                                        qint64 limit) {
    if (!folder.isOpen()) {
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO planted at the name must not hold the open.
    const int fd = ::openat(folder.fd(), QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<QByteArray> content;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid() &&
        status.st_size <= limit) {
        QByteArray bytes(qsizetype(status.st_size) + 1, '\0');
        qsizetype filled = 0;
        for (;;) {
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            filled += got;
            if (filled == bytes.size()) {
                break;  // grew meanwhile: not what was looked at
            }
        }
        if (filled <= status.st_size) {
            bytes.truncate(filled);
            content = bytes;
        }
    }
    ::close(fd);
    return content;
}

void removeOwnFileIn(const OpenFolder& folder, const QString& name) {
    const QByteArray entry = QFile::encodeName(name);
    if (folder.isOpen() && isOwnFileAt(folder.fd(), entry)) {
        ::unlinkat(folder.fd(), entry.constData(), 0);
    }
}

QStringList entriesIn(const OpenFolder& folder) {
    QStringList names;
    if (!folder.isOpen()) {
        return names;
    }
    // A descriptor of its own: closedir closes it, and reading moves its offset.
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << QFile::decodeName(name);
        }
    }
    ::closedir(dir);
    return names;
}

void removeLeftoverTemporariesIn(const OpenFolder& folder) {
    for (const QString& name : entriesIn(folder)) {
        if (isTemporaryName(QFile::encodeName(name))) {
            removeOwnFileIn(folder, name);
        }
    }
}

}  // namespace lumapad
