#include "platform/linux/tray/StatusNotifierTray.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/linux/tray/TrayDBusNames.h"

namespace lumapad {

namespace {

// The scale GTK hosts draw at where the session sets it for every program (GDK_SCALE: an
// integer), else 0.
double gdkScale() {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("GDK_SCALE", &ok);
    return ok && scale >= 1 && scale <= 8 ? scale : 0;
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
      menu_(onAction, [this] { return availableMenuHeight(); }),
      item_(QStringLiteral("Lumapad"), QStringLiteral("Lumapad"), trayDBus::menuPath,
            [this](QPoint position, const QString& caller) { return activated(position, caller); }),
      popup_(std::move(onAction)),
      plasmaShell_(bus_, QStringLiteral("org.kde.plasmashell")),
      displayScale_(bus_, [this] { menu_.refit(); }) {
    setHost(TrayHost::other);
    // The menu folds again when the screen it is counted on changes.
    auto watchScreen = [this](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, &screens_,
                         [this] { menu_.refit(); });
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, &screens_,
                         [this] { menu_.refit(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::screenAdded, &screens_,
                         [this, watchScreen](QScreen* screen) {
                             watchScreen(screen);
                             menu_.refit();
                         });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &screens_,
                         [this] { menu_.refit(); });
    }
    iconRepeat_.setSingleShot(true);
    QObject::connect(&iconRepeat_, &QTimer::timeout, &iconRepeat_, [this] {
        item_.announceIcon();
        announceIconAgain();
    });
    // KDE Plasma's tray reads the tool tip's title as plain text; the other hosts that show
    // it, as markup. Plasma's shell on the bus stands for its tray.
    item_.setTitleIsMarkup([this] { return plasmaShell_.owner().isEmpty(); });
    item_.setPixmaps(emptySquare());
    bus_.registerService(serviceName_);
    menu_.attach(bus_, trayDBus::menuPath);
    item_.attach(bus_, trayDBus::itemPath);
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
    menu_.setHostRules(quirks.labels, quirks.menu);
}

int StatusNotifierTray::availableMenuHeight() const {
    // The host opens the menu from its panel, on the primary screen as a rule.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return 0;
    }
    return hostAvailableHeight(screen->availableGeometry().height(), screen->geometry().height(),
                               screen->devicePixelRatio(),
                               std::max(displayScale_.scale(), gdkScale()));
}

bool StatusNotifierTray::activated(QPoint hostPosition, const QString& caller) {
    // KDE Plasma's tray sends Activate for a left click whatever ItemIsMenu says, and opens the
    // item's own dbusmenu, placed by the panel, when Activate fails (its fallback for
    // libappindicator's items). Declined, both clicks show Plasma's one menu beside the icon.
    if (!caller.isEmpty() && caller == plasmaShell_.owner()) {
        return false;
    }
    // On Wayland a QMenu without a parent window becomes a toplevel window of its own; the
    // host has the menu (ItemIsMenu) and draws it itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        quirksOf(host_).ignoreActivate) {
        return true;
    }
    popup_.toggle(hostPosition);
    return true;
}

void StatusNotifierTray::setImage(const std::optional<Image>& image) {
    writeIconFiles(image);
    item_.setPixmaps(image && !image->isNull() ? image->bitmaps : emptySquare());
    iconRepeats_ = 0;
    announceIconAgain();
}

void StatusNotifierTray::preloadImages(const std::vector<Image>& images) {
    preloaded_.clear();
    for (const Image& image : images) {
        if (!image.isNull()) {
            preloaded_ << image.largestBitmap();
        }
    }
}

void StatusNotifierTray::writeIconFiles(const std::optional<Image>& image) {
    // Hosts that read only IconName (MATE's indicator applet with ayatana-indicator-application)
    // find the same picture in a theme folder of our own. Where no folder can be used the item
    // keeps its bitmaps alone, which every other host reads.
    QString name;
    if (image && !image->isNull()) {
        // With the one shown, every picture the item may show later: a host's icon theme lists
        // the folder once (IconThemeFolder.h), and a name written after that is not found.
        const QStringList names =
            iconFiles_.write(preloaded_ + QList<QImage>{image->largestBitmap()});
        name = names.value(names.size() - 1);
        if (name.isEmpty() && !iconFailureLogged_) {
            iconFailureLogged_ = true;
            qWarning("tray icon files not written, bitmaps only: %s",
                     qPrintable(iconFiles_.failure()));
        }
        if (!name.isEmpty()) {
            // The lamp's pictures stay written: going back to another one writes nothing.
            iconNames_.removeAll(name);
            iconNames_.prepend(name);
            while (iconNames_.size() > 2) {
                iconNames_.removeLast();
            }
            iconFiles_.prune(iconNames_ + names);
        }
    }
    item_.setIconName(name, name.isEmpty() ? QString() : iconFiles_.themePath());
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
    item_.setAccessibleDescription(text);
    item_.setToolTip(shownToolTip());
    popup_.setAccessibleName(text);
}

void StatusNotifierTray::setMenu(const Menu& menu) {
    menu_.setMenu(menu);
    popup_.setMenu(menu);
}

}  // namespace lumapad
