#include "platform/linux/tray/IconThemeFolder.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>

#include "platform/linux/session/PrivateFolder.h"

namespace lumapad {

namespace {

using namespace Qt::StringLiterals;

const QString kNamePrefix = u"lumapad-menu-client-"_s;

// A size's folder within the theme, as index.theme names it.
QString themeFolder(int size) {
    return u"%1x%1/apps"_s.arg(size);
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

// index.theme is small; anything larger at its name is not ours to compare.
constexpr qint64 kIndexLimit = 64 * 1024;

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

// The tree's folders, open for one write.
struct IconThemeFolder::Tree {
    OpenFolder icons;              // what IconThemePath names
    std::vector<OpenFolder> apps;  // one per size, in the order of sizes()
};

std::optional<IconThemeFolder::Tree> IconThemeFolder::prepare() {
    PrivateFolder base = choosePrivateFolder(runtimeDirectory_, cacheDirectory_);
    if (!base.isOpen()) {
        failure_ = base.failure;
        return std::nullopt;
    }
    // Each level made by us and opened below the one before without following a link: a link
    // left at any of these names would send the icons elsewhere.
    PrivateFolder icons = openFolderIn(base.folder, u"lumapad-menu-client-icons"_s, FolderUse::own);
    PrivateFolder hicolor =
        icons.isOpen() ? openFolderIn(icons.folder, u"hicolor"_s, FolderUse::own) : PrivateFolder{};
    if (!hicolor.isOpen()) {
        failure_ = icons.isOpen() ? hicolor.failure : icons.failure;
        return std::nullopt;
    }
    Tree tree{std::move(icons.folder), {}};
    for (int size : sizes()) {
        PrivateFolder sized = openFolderIn(hicolor.folder, u"%1x%1"_s.arg(size), FolderUse::own);
        PrivateFolder apps = sized.isOpen() ? openFolderIn(sized.folder, u"apps"_s, FolderUse::own)
                                            : PrivateFolder{};
        if (!apps.isOpen()) {
            failure_ = sized.isOpen() ? apps.failure : sized.failure;
            return std::nullopt;
        }
        tree.apps.push_back(std::move(apps.folder));
    }
    const QByteArray index = indexTheme().toUtf8();
    if (readOwnFileIn(hicolor.folder, u"index.theme"_s, kIndexLimit) != index) {
        if (const int error = replaceFileIn(hicolor.folder, u"index.theme"_s, index, 0600);
            error != 0) {
            failure_ = failureAt(hicolor.path() + u"/index.theme"_s, qt_error_string(error));
            return std::nullopt;
        }
    }
    folder_ = tree.icons.path();
    return tree;
}

QStringList IconThemeFolder::write(const QList<QImage>& images) {
    // The folder is opened again on every write: a tree removed meanwhile (a cleaner of
    // $XDG_RUNTIME_DIR) is made anew.
    std::optional<Tree> tree = prepare();
    ready_ = tree.has_value();
    if (!tree) {
        return {};
    }
    QStringList names;
    bool added = false;
    for (const QImage& image : images) {
        if (image.isNull()) {
            names << QString();
            continue;
        }
        const QString name = nameFor(image);
        const QString file = name + u".png"_s;
        for (qsizetype i = 0; i < sizes().size(); ++i) {
            const OpenFolder& apps = tree->apps[size_t(i)];
            if (isOwnFileIn(apps, file)) {
                continue;  // the same pixels: written before
            }
            if (const int error = replaceFileIn(apps, file, png(image, sizes()[i]), 0600);
                error != 0) {
                failure_ = failureAt(apps.path() + u'/' + file, qt_error_string(error));
                return {};
            }
            added = true;
        }
        names << name;
    }
    if (added) {
        // The one change a host's GTK icon theme looks for: the folder on its search path.
        ::futimens(tree->icons.fd(), nullptr);
    }
    failure_.clear();
    return names;
}

void IconThemeFolder::prune(const QStringList& keep) {
    if (folder_.isEmpty()) {
        return;
    }
    std::optional<Tree> tree = prepare();
    if (!tree) {
        return;
    }
    for (const OpenFolder& apps : tree->apps) {
        removeLeftoverTemporariesIn(apps);
        for (const QString& icon : entriesIn(apps)) {
            if (icon.startsWith(kNamePrefix) && icon.endsWith(u".png"_s) &&
                !keep.contains(icon.chopped(4))) {
                removeOwnFileIn(apps, icon);
            }
        }
    }
}

}  // namespace lumapad
