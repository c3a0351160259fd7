#include "platform/qt/QtInstalledFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <algorithm>

namespace lumapad {

QtInstalledFiles::QtInstalledFiles(QString executablePath)
    : executablePath_(std::move(executablePath)) {
    if (executablePath_.isEmpty()) {
        executableDir_ = QDir::currentPath();
    } else {
        executableDir_ = QFileInfo(executablePath_).absolutePath();
    }
    programFolder_ = executableDir_;
    const QFileInfo macOS(executableDir_);   // <X>.app/Contents/MacOS
    const QFileInfo contents(macOS.path());  // <X>.app/Contents
    const QFileInfo app(contents.path());    // <X>.app
    if (macOS.fileName() == QLatin1String("MacOS") &&
        contents.fileName() == QLatin1String("Contents") &&
        app.fileName().endsWith(QLatin1String(".app"))) {
        programFolder_ = app.filePath();
    }
}

QString QtInstalledFiles::programFolder() const {
    return programFolder_;
}

std::optional<QString> QtInstalledFiles::executablePath() const {
    if (executablePath_.isEmpty()) {
        return std::nullopt;
    }
    return executablePath_;
}

std::optional<QString> QtInstalledFiles::findResource(const QString& name,
                                                      const QString& extension) const {
    const QString file = extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    const QString candidates[] = {
        programFolder_ + QStringLiteral("/Contents/Resources/") + file,
        executableDir_ + QStringLiteral("/resources/") + file,
        executableDir_ + QStringLiteral("/../share/lumapad-menu-client/") + file,
    };
    for (const QString& candidate : candidates) {
        // ".." taken lexically: the executable's folder need not exist as such (a test layout,
        // a symlinked bin folder).
        const QString path = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<Image> QtInstalledFiles::loadIcon(const QString& name) const {
    if (const auto path = findResource(name, QStringLiteral("png"))) {
        const QImage picture(*path);
        if (!picture.isNull()) {
            Image image;
            image.bitmaps.push_back(picture);
            image.pointSize = picture.size();
            const QImage twice(QFileInfo(*path).path() + QLatin1Char('/') + name +
                               QStringLiteral("@2x.png"));
            if (!twice.isNull()) {
                image.bitmaps.push_back(twice);
            }
            return image;
        }
    }
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) {
        return std::nullopt;
    }
    QSize size(256, 256);  // a scalable icon lists no sizes
    const QList<QSize> sizes = themed.availableSizes();
    if (!sizes.isEmpty()) {
        size = *std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
            return a.width() * a.height() < b.width() * b.height();
        });
    }
    const QImage picture = themed.pixmap(size).toImage();
    if (picture.isNull()) {
        return std::nullopt;
    }
    Image image;
    image.bitmaps.push_back(picture);
    image.pointSize = picture.size();
    return image;
}

}  // namespace lumapad
