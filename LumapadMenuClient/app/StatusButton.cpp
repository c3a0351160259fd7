#include "app/StatusButton.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"

namespace lumapad {

namespace {

const QSizeF kLogoSize(22, 22);

// How long a tray may take to come up before the user hears there is none: a panel started at
// login with the program puts its tray up a second or two after it, sometimes more.
const double kTrayHostGraceSeconds = 10.0;

// Every picture a file holds (an .icns holds several sizes), as the bitmaps of one image.
std::optional<Image> loadImageFile(const QString& path) {
    QImageReader reader(path);
    Image image;
    do {
        QImage frame = reader.read();
        if (!frame.isNull()) {
            image.bitmaps.push_back(std::move(frame));
        }
    } while (reader.jumpToNextImage());
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

Image asMenuBarLogo(Image image) {
    image.pointSize = kLogoSize;
    return image;
}

}  // namespace

QImage grayscalePixels(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = line[x];
            const int luma = qBound(
                0, int(0.2125 * qRed(p) + 0.7154 * qGreen(p) + 0.0721 * qBlue(p) + 0.5), 255);
            line[x] = qRgba(luma, luma, luma, qAlpha(p));
        }
    }
    return pixels;
}

QString statusToolTip(const QString& title, ConnectionLampState state,
                      const QString& projectTitle) {
    return title + QStringLiteral(" · ") + menuLabel(state) + QStringLiteral(" · ") +
           compactProjectTitle(projectTitle);
}

void AppDelegate::configureStatusItem() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    statusItem = platform_.statusBar().makeStatusItem([weak](MenuAction action) {
        if (auto self = weak.lock()) {
            self->perform(action);
        }
    });
    // Both pictures of the lamp before the first is shown: a host that reads them by name from
    // files may list them only once, and would not find the second one made later.
    std::vector<Image> pictures;
    for (ConnectionLampState state : {ConnectionLampState::warning, ConnectionLampState::ok}) {
        if (std::optional<Image> logo = loadMenuBarLogo(state)) {
            pictures.push_back(asMenuBarLogo(std::move(*logo)));
        }
    }
    statusItem->preloadImages(pictures);
    showLamp(QCoreApplication::translate("StatusButton", "正在檢查狀態…"),
             ConnectionLampState::warning);
    // A desktop without a tray (GNOME without its AppIndicator extension, a bare X session)
    // would show nothing at all; say so once. At login the panel often starts after the
    // program and puts its tray up a few seconds later, so the question waits for it. The icon
    // appears by itself whenever a tray does.
    platform_.mainQueue().asyncAfter(kTrayHostGraceSeconds, [weak] {
        auto self = weak.lock();
        if (!self || !self->statusItem || self->statusItem->isHostAvailable()) {
            return;
        }
        self->showNotification(
            QCoreApplication::translate("StatusButton", "Lumapad 找不到系統匣"),
            QCoreApplication::translate(
                "StatusButton",
                "這個桌面目前沒有系統匣，Lumapad 圖示暫時無法顯示；"
                "啟用系統匣（例如 GNOME 的 AppIndicator 擴充功能）後會自動出現。"));
    });
}

void AppDelegate::showLamp(const QString& statusText, ConnectionLampState state) {
    // The button first: a tray icon appears with its first menu, and should not flash an empty
    // square before its logo.
    updateButton(state, buttonTitle);
    rebuildMenu(statusText, state);
}

void AppDelegate::updateButton(ConnectionLampState state, const QString& title) {
    if (!statusItem) {
        return;
    }
    std::optional<Image> logo = loadMenuBarLogo(state);
    if (logo) {
        *logo = asMenuBarLogo(std::move(*logo));
    }
    statusItem->setImage(logo);
    statusItem->setToolTip(statusToolTip(title, state, monitor.currentProjectTitle));
    statusItem->setAccessibilityLabel(statusItem->toolTip());
}

std::optional<Image> AppDelegate::loadMenuBarLogo(ConnectionLampState state) {
    if (state == ConnectionLampState::ok) {
        if (cachedConnectedLogo) {
            return cachedConnectedLogo;
        }
        // An absent logo is stored as absent, so the lookup is tried again next time.
        cachedConnectedLogo = baseMenuBarLogo();
        return cachedConnectedLogo;
    }
    if (cachedDisconnectedLogo) {
        return cachedDisconnectedLogo;
    }
    if (std::optional<Image> base = baseMenuBarLogo()) {
        if (std::optional<Image> grey = makeGrayscaleImage(*base)) {
            cachedDisconnectedLogo = grey;
            return grey;
        }
    }
    return baseMenuBarLogo();
}

std::optional<Image> AppDelegate::baseMenuBarLogo() const {
    const InstalledFiles& bundle = platform_.installedFiles();
    if (auto path = bundle.findResource(QStringLiteral("codex-menubar"), QStringLiteral("png"))) {
        if (std::optional<Image> image = loadImageFile(*path)) {
            // The 2x drawing beside it keeps the logo sharp on high-density screens.
            QString twice = *path;
            twice.replace(twice.size() - 4, 4, QStringLiteral("@2x.png"));
            if (QFileInfo::exists(twice)) {
                if (std::optional<Image> big = loadImageFile(twice)) {
                    image->bitmaps.push_back(big->largestBitmap());
                }
            }
            return asMenuBarLogo(std::move(*image));
        }
    }
    if (std::optional<Image> named = bundle.loadIcon(applicationIconName)) {
        return asMenuBarLogo(std::move(*named));
    }
    return std::nullopt;
}

std::optional<Image> AppDelegate::makeGrayscaleImage(const Image& image) {
    Image grey;
    grey.pointSize = image.pointSize;
    for (const QImage& representation : image.bitmaps) {
        QImage pixels = grayscalePixels(representation);
        if (pixels.isNull()) {
            return std::nullopt;
        }
        grey.bitmaps.push_back(std::move(pixels));
    }
    if (grey.isNull()) {
        return std::nullopt;
    }
    return grey;
}

}  // namespace lumapad
