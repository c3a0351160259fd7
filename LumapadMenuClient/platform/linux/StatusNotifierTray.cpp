#include "platform/linux/StatusNotifierTray.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumapad {

namespace {

// How much of the screen a menu opened from the top bar may take.
int availableMenuHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0;
}

// What the host shows for "no image": a transparent square at 1x and 2x.
std::vector<QImage> emptySquare() {
    std::vector<QImage> images;
    for (int size : {22, 44}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        images.push_back(image);
    }
    return images;
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(QDBusConnection bus, QString serviceName,
                                       std::function<void(MenuAction)> onAction)
    : bus_(std::move(bus)),
      serviceName_(std::move(serviceName)),
      menu_(onAction, availableMenuHeight),
      item_(QStringLiteral("Lumapad"), QStringLiteral("Lumapad"), kMenuPath,
            [this](QPoint position) { activated(position); }),
      popup_(std::move(onAction)) {
    iconRepeat_.setSingleShot(true);
    QObject::connect(&iconRepeat_, &QTimer::timeout, &iconRepeat_, [this] {
        item_.announceIcon();
        announceIconAgain();
    });
    item_.setPixmaps(emptySquare());
    bus_.registerService(serviceName_);
    menu_.attach(bus_, kMenuPath);
    item_.attach(bus_, kItemPath);
}

StatusNotifierTray::~StatusNotifierTray() {
    remove();
}

void StatusNotifierTray::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    iconRepeat_.stop();
    popup_.close();
    item_.detach();
    menu_.detach();
    bus_.unregisterService(serviceName_);
}

void StatusNotifierTray::setHost(TrayHost host) {
    host_ = host;
    const TrayHostQuirks& quirks = quirksOf(host);
    menu_.setHostRules(quirks.labels, quirks.foldMenuToScreen);
}

void StatusNotifierTray::activated(QPoint hostPosition) {
    // On Wayland a QMenu without a parent window becomes a toplevel window of its own; the
    // host has the menu (ItemIsMenu) and draws it itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        quirksOf(host_).ignoreActivate) {
        return;
    }
    popup_.toggle(hostPosition);
}

void StatusNotifierTray::setImage(const std::optional<Image>& image) {
    item_.setPixmaps(image && !image->isNull() ? image->representations : emptySquare());
    iconRepeats_ = 0;
    announceIconAgain();
}

void StatusNotifierTray::announceIconAgain() {
    const std::span<const int> pauses = quirksOf(host_).iconAnnouncementRepeatsMs;
    if (iconRepeats_ < pauses.size()) {
        iconRepeat_.start(pauses[iconRepeats_++]);
    }
}

QString StatusNotifierTray::shownToolTip() const {
    // Hosts hand the tool tip to assistive technology; the label stands in when there is none.
    return toolTip_.isEmpty() ? accessibilityLabel_ : toolTip_;
}

void StatusNotifierTray::setToolTip(const QString& text) {
    toolTip_ = text;
    item_.setToolTip(shownToolTip());
}

void StatusNotifierTray::setAccessibilityLabel(const QString& text) {
    accessibilityLabel_ = text;
    item_.setToolTip(shownToolTip());
    popup_.setAccessibleName(text);
}

void StatusNotifierTray::setMenu(const Menu& menu) {
    menu_.setMenu(menu);
    popup_.setMenu(menu);
}

}  // namespace lumapad
