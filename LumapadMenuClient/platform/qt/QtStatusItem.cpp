#include "platform/qt/QtStatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>

#include "platform/qt/ImageConversion.h"

namespace lumapad {

namespace {

constexpr QSizeF buttonPoints(22, 22);

MenuTextStyle trayMenuStyle(TrayProtocol protocol) {
    return protocol == TrayProtocol::statusNotifier ? MenuTextStyle::dbusMenu
                                                    : MenuTextStyle::qtDrawn;
}

}  // namespace

QtStatusItem::QtStatusItem(TrayProtocol protocol, std::function<void(MenuAction)> onAction)
    : protocol_(protocol),
      trayMenu_(trayMenuStyle(protocol), onAction),
      tray_(std::make_unique<QSystemTrayIcon>()) {
    if (protocol == TrayProtocol::statusNotifier) {
        clickMenu_ = std::make_unique<TrayMenu>(MenuTextStyle::qtDrawn, onAction);
    }
    tray_->setIcon(emptySquareIcon(buttonPoints));
    // The menu is attached before the icon is shown: the D-Bus tray registers its dbusmenu
    // object when the icon appears, and a host that saw no menu then keeps showing none.
    tray_->setContextMenu(trayMenu_.menu());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    // Shown with the first menu (the delegate sets image, tooltip and menu right after making
    // the item); this is the fallback should no menu come.
    QTimer::singleShot(0, tray_.get(), [this] { showOnce(); });
}

QtStatusItem::~QtStatusItem() {
    tray_->hide();
}

void QtStatusItem::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    shown_ = true;  // no later menu shows it again
    trayMenu_.menu()->close();
    if (clickMenu_) {
        clickMenu_->menu()->close();
    }
    // The D-Bus tray gives up its bus name at once (its connection has a thread of its own);
    // XEmbed's unmap sits in the X connection's buffer until the event loop flushes it. On the
    // normal way out (aboutToQuit) the loop has ended, and one round of posted events sends it.
    // Still inside a loop we are in the exit hook of a broken X connection, where Qt's X code
    // would call exit() again: no round then.
    tray_->hide();
    if (protocol_ == TrayProtocol::xembed && QThread::currentThread()->loopLevel() == 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void QtStatusItem::setTitle(const QString&) {}

// The bitmaps' identities: the delegate hands out its cached logos, whose pixel data is shared,
// so an unchanged lamp gives the same key.
static std::vector<qint64> imageKey(const std::optional<Image>& image) {
    std::vector<qint64> key;
    if (image) {
        for (const QImage& representation : image->representations) {
            key.push_back(representation.cacheKey());
        }
    }
    return key;
}

void QtStatusItem::setImage(const std::optional<Image>& image) {
    // Every refresh redraws the button; setting the same icon again would still make the tray
    // repaint it and wake the program (and the tray host) for nothing.
    std::vector<qint64> key = imageKey(image);
    if (imageSet_ && key == imageKey_) {
        return;
    }
    imageSet_ = true;
    imageKey_ = std::move(key);
    if (image && !image->isNull()) {
        tray_->setIcon(iconFromImage(*image, protocol_ == TrayProtocol::statusNotifier
                                                 ? IconSizes::perDensityAndPixelSize
                                                 : IconSizes::perDensity));
    } else {
        tray_->setIcon(emptySquareIcon(buttonPoints));
    }
}

void QtStatusItem::setToolTip(const QString& text) {
    if (text == toolTip_) {
        return;
    }
    toolTip_ = text;
    tray_->setToolTip(text);
}

void QtStatusItem::setAccessibilityLabel(const QString& text) {
    trayMenu_.menu()->setAccessibleName(text);
    if (clickMenu_) {
        clickMenu_->menu()->setAccessibleName(text);
    }
    if (toolTip_.isEmpty()) {
        tray_->setToolTip(text);
    }
}

void QtStatusItem::setMenu(const Menu& menu) {
    trayMenu_.render(menu);
    if (clickMenu_) {
        clickMenu_->render(menu);
    }
    showOnce();
}

bool QtStatusItem::isHostAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtStatusItem::showMessage(const QString& title, const QString& body) {
    if (!shown_ || removed_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    tray_->showMessage(title, body, QSystemTrayIcon::Information, 10000);
    return true;
}

QMenu* QtStatusItem::clickMenu() const {
    return clickMenu_ ? clickMenu_->menu() : trayMenu_.menu();
}

void QtStatusItem::showOnce() {
    if (shown_) {
        return;
    }
    shown_ = true;
    // Shown also without a tray: Qt's XEmbed code then watches for a tray manager to appear
    // (the MANAGER message on the root window) and docks the icon when one does; the D-Bus
    // tray registers again whenever a StatusNotifierWatcher appears.
    tray_->show();
}

void QtStatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            break;
        case QSystemTrayIcon::Context:
            // On XEmbed Qt has already popped the context menu up for the right button; a
            // D-Bus host sends ContextMenu only when it does not draw the menu itself.
            if (protocol_ == TrayProtocol::xembed) {
                return;
            }
            break;
        default:
            return;
    }
    QMenu* menu = clickMenu();
    if (!menu->isVisible()) {
        menu->popup(QCursor::pos());
    }
}

}  // namespace lumapad
