#include "platform/linux/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>

namespace lumapad {

using namespace Qt::StringLiterals;

QString notPrivate(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return qt_error_string(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return QCoreApplication::translate("PrivateFolder", "這不是資料夾（可能是連結）");
    }
    if (status.st_uid != ::getuid()) {
        return QCoreApplication::translate("PrivateFolder", "資料夾屬於另一個使用者");
    }
    if ((status.st_mode & 077) != 0) {
        return QCoreApplication::translate("PrivateFolder", "其他使用者也可以進入這個資料夾");
    }
    return {};
}

QString makePrivateFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        return qt_error_string(errno);
    }
    return notPrivate(path);
}

PrivateFolder choosePrivateFolder(const QString& runtimeDirectory, const QString& cacheDirectory) {
    if (runtimeDirectory.startsWith(u'/') && notPrivate(runtimeDirectory).isEmpty()) {
        return {runtimeDirectory, {}};
    }
    if (!cacheDirectory.startsWith(u'/')) {
        return {{},
                QCoreApplication::translate("PrivateFolder", "沒有 XDG_RUNTIME_DIR，也沒有 HOME")};
    }
    // The cache folder itself may be missing on a fresh account; it is the user's to share.
    ::mkdir(QFile::encodeName(cacheDirectory).constData(), 0700);
    const QString own = cacheDirectory + u"/lumapad-menu-client"_s;
    if (const QString reason = makePrivateFolder(own); !reason.isEmpty()) {
        return {{}, QCoreApplication::translate("PrivateFolder", "%1：%2").arg(own, reason)};
    }
    return {own, {}};
}

QString userCacheFolder() {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.startsWith(u'/')) {
        return cache;
    }
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith(u'/') ? home + u"/.cache"_s : QString();
}

}  // namespace lumapad
