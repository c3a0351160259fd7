#include "platform/linux/IconThemeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "base/AtomicFile.h"
#include "platform/linux/PrivateFolder.h"

namespace lumapad {

namespace {

using namespace Qt::StringLiterals;

const QString kNamePrefix = u"lumapad-menu-client-"_s;

// A size's folder within the theme, as index.theme names it.
QString themeFolder(int size) {
    return u"%1x%1/apps"_s.arg(size);
}

QString sizeFolder(int size) {
    return u"hicolor/"_s + themeFolder(size);
}

QString indexTheme() {
    QStringList folders;
    QString sections;
    for (int size : IconThemeFolder::sizes()) {
        folders << themeFolder(size);
        sections += u"\n[%1]\nSize=%2\nType=Fixed\nContext=Applications\n"_s.arg(themeFolder(size))
                        .arg(size);
    }
    return u"[Icon Theme]\nName=Hicolor\nComment=Lumapad menu client's tray icons\n"
           u"Directories="_s +
           folders.join(u',') + u'\n' + sections;
}

QByteArray png(const QImage& image, int size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    return bytes;
}

bool isOwnRegularFile(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::getuid();
}

}  // namespace

IconThemeFolder::IconThemeFolder(QString runtimeDirectory, QString cacheDirectory)
    : runtimeDirectory_(std::move(runtimeDirectory)), cacheDirectory_(std::move(cacheDirectory)) {}

IconThemeFolder::IconThemeFolder()
    : IconThemeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), userCacheFolder()) {}

const QList<int>& IconThemeFolder::sizes() {
    static const QList<int> kSizes{16, 22, 24, 32, 48, 64, 96};
    return kSizes;
}

QString IconThemeFolder::nameFor(const QImage& image) {
    // The pixels in one format, so that the same picture has one name however it was loaded.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()));
    for (int y = 0; y < pixels.height(); ++y) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)),
                                    qsizetype(pixels.width()) * 4));
    }
    return kNamePrefix + QString::fromLatin1(hash.result().toHex().left(16));
}

bool IconThemeFolder::prepare() {
    const PrivateFolder base = choosePrivateFolder(runtimeDirectory_, cacheDirectory_);
    if (base.path.isEmpty()) {
        failure_ = base.failure;
        return false;
    }
    folder_ = base.path + u"/lumapad-menu-client-icons"_s;
    // Each level made by us and checked without following a link: a link left at any of these
    // names would send the icons elsewhere.
    QStringList levels{folder_, folder_ + u"/hicolor"_s};
    for (int size : sizes()) {
        levels << folder_ + u"/hicolor/%1x%1"_s.arg(size) << folder_ + u'/' + sizeFolder(size);
    }
    for (const QString& level : levels) {
        if (const QString reason = makePrivateFolder(level); !reason.isEmpty()) {
            failure_ = level + u"："_s + reason;
            return false;
        }
    }
    const QString index = folder_ + u"/hicolor/index.theme"_s;
    if (const int error = replaceFileAtomically(index, indexTheme().toUtf8(), 0600); error != 0) {
        failure_ = index + u"："_s + qt_error_string(error);
        return false;
    }
    return true;
}

QString IconThemeFolder::write(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    // The folder is checked again on every write: a tree removed meanwhile (a cleaner of
    // $XDG_RUNTIME_DIR) is made anew.
    ready_ = prepare();
    if (!ready_) {
        return {};
    }
    const QString name = nameFor(image);
    for (int size : sizes()) {
        const QString path = folder_ + u'/' + sizeFolder(size) + u'/' + name + u".png"_s;
        if (isOwnRegularFile(path)) {
            continue;  // the same pixels: written before
        }
        if (const int error = replaceFileAtomically(path, png(image, size), 0600); error != 0) {
            failure_ = path + u"："_s + qt_error_string(error);
            return {};
        }
    }
    failure_.clear();
    return name;
}

void IconThemeFolder::prune(const QStringList& keep) {
    if (folder_.isEmpty()) {
        return;
    }
    for (int size : sizes()) {
        const QString folder = folder_ + u'/' + sizeFolder(size);
        const QStringList icons =
            QDir(folder).entryList({kNamePrefix + u"*.png"_s}, QDir::Files | QDir::NoSymLinks);
        for (const QString& icon : icons) {
            const QString path = folder + u'/' + icon;
            if (!keep.contains(icon.chopped(4)) && isOwnRegularFile(path)) {
                ::unlink(QFile::encodeName(path).constData());
            }
        }
    }
}

}  // namespace lumapad
