#include "platform/linux/tray/LinuxStatusBar.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "platform/linux/tray/StatusNotifierRegistrar.h"
#include "platform/linux/tray/StatusNotifierTray.h"
#include "platform/linux/tray/TrayDBusNames.h"
#include "platform/linux/tray/XEmbedTrayIcon.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/QtStatusItem.h"

namespace lumapad {

LinuxStatusItem::LinuxStatusItem(QDBusConnection bus, std::function<void(MenuAction)> onAction,
                                 LinuxStatusBar* bar)
    : bus_(std::move(bus)), onAction_(std::move(onAction)), bar_(bar) {
    static int serial = 0;
    // The name the StatusNotifierItem protocol gives items; hosts also take a unique name, but
    // some (older KDE) list only items that own one of these.
    serviceName_ = (trayDBus::itemServicePrefix + QStringLiteral("%1-%2"))
                       .arg(QCoreApplication::applicationPid())
                       .arg(++serial);
    registrar_ = std::make_unique<StatusNotifierRegistrar>(bus_, serviceName_, trayDBus::itemPath,
                                                           [this] { traysChanged(); });
    registrar_->start();
}

LinuxStatusItem::~LinuxStatusItem() {
    if (bar_ && bar_->item_ == this) {
        bar_->item_ = nullptr;
    }
    remove();
}

void LinuxStatusItem::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    registrar_->remove();
}

void LinuxStatusItem::traysChanged() {
    const TrayRegistration& registration = registrar_->registration();
    if (registration.wantsStatusNotifier() && !removed_) {
        if (!dbus_) {
            dbus_ = std::make_unique<StatusNotifierTray>(bus_, serviceName_, onAction_);
            replay(*dbus_);
        }
        dbus_->setHost(registrar_->host());
    } else if (dbus_) {
        // The watcher drops the item the moment its name goes; the icon leaves the tray at
        // once, also when the process still has work to do before it exits.
        dbus_.reset();
    }
    // XEmbed exists only on X11.
    const bool xembedWanted = registration.wantsXEmbed() && !removed_ &&
                              QGuiApplication::platformName().startsWith(QLatin1String("xcb"));
    if (xembedWanted && !xembed_) {
        xembed_ = std::make_unique<QtStatusItem>(std::make_unique<XEmbedTrayIcon>(), onAction_);
        replay(*xembed_);
    } else if (!xembedWanted && xembed_) {
        if (removed_) {
            xembed_->remove();
        } else {
            xembed_.reset();
        }
    }
}

void LinuxStatusItem::replay(StatusItem& tray) const {
    if (!preloaded_.empty()) {
        tray.preloadImages(preloaded_);
    }
    if (imageSet_) {
        tray.setImage(image_);
    }
    tray.setToolTip(toolTip_);
    if (!accessibilityLabel_.isEmpty()) {
        tray.setAccessibilityLabel(accessibilityLabel_);
    }
    if (menuSet_) {
        tray.setMenu(menu_);
    }
}

template <typename Change>
void LinuxStatusItem::toEachTray(Change change) {
    if (dbus_) {
        change(static_cast<StatusItem&>(*dbus_));
    }
    if (xembed_) {
        change(static_cast<StatusItem&>(*xembed_));
    }
}

void LinuxStatusItem::setImage(const std::optional<Image>& image) {
    // Every refresh sets the image; an unchanged one would still make the host fetch and
    // redraw it and wake both processes for nothing.
    std::vector<qint64> key = imageKey(image);
    if (imageSet_ && key == imageKey_) {
        return;
    }
    imageSet_ = true;
    imageKey_ = std::move(key);
    image_ = image;
    toEachTray([&](StatusItem& tray) { tray.setImage(image); });
}

void LinuxStatusItem::preloadImages(const std::vector<Image>& images) {
    preloaded_ = images;
    toEachTray([&](StatusItem& tray) { tray.preloadImages(images); });
}

void LinuxStatusItem::setToolTip(const QString& text) {
    toolTip_ = text;
    toEachTray([&](StatusItem& tray) { tray.setToolTip(text); });
}

void LinuxStatusItem::setAccessibilityLabel(const QString& text) {
    accessibilityLabel_ = text;
    toEachTray([&](StatusItem& tray) { tray.setAccessibilityLabel(text); });
}

void LinuxStatusItem::setMenu(const Menu& menu) {
    menu_ = menu;
    menuSet_ = true;
    toEachTray([&](StatusItem& tray) { tray.setMenu(menu); });
}

bool LinuxStatusItem::isHostAvailable() const {
    if (registrar_->registration().trayExpected()) {
        return true;
    }
    return xembed_ && xembed_->isHostAvailable();
}

bool LinuxStatusItem::showMessage(const QString& title, const QString& body) {
    return xembed_ && xembed_->showMessage(title, body);
}

LinuxStatusBar::LinuxStatusBar(QDBusConnection bus) : bus_(std::move(bus)) {}

std::unique_ptr<StatusItem> LinuxStatusBar::makeStatusItem(
    std::function<void(MenuAction)> onAction) {
    auto item = std::make_unique<LinuxStatusItem>(bus_, std::move(onAction), this);
    item_ = item.get();
    return item;
}

bool LinuxStatusBar::showTrayMessage(const QString& title, const QString& body) {
    return item_ && item_->showMessage(title, body);
}

}  // namespace lumapad
