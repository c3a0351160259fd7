#include "platform/qt/QtStatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>

#include "platform/qt/ImageConversion.h"
#include "platform/qt/PopupPlacement.h"

namespace lumapad {

namespace {

constexpr QSizeF buttonPoints(22, 22);

}  // namespace

QtStatusItem::QtStatusItem(std::function<void(MenuAction)> onAction)
    : trayMenu_(std::move(onAction)), tray_(std::make_unique<QSystemTrayIcon>()) {
    tray_->setIcon(emptySquareIcon(buttonPoints));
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
    // XEmbed's unmap sits in the X connection's buffer until the event loop flushes it. On the
    // normal way out (aboutToQuit) the loop has ended, and one round of posted events sends it.
    // Still inside a loop we are in the exit hook of a broken X connection, where Qt's X code
    // would call exit() again: no round then.
    tray_->hide();
    if (QThread::currentThread()->loopLevel() == 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void QtStatusItem::setTitle(const QString&) {}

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
        tray_->setIcon(iconFromImage(*image));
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
    if (toolTip_.isEmpty()) {
        tray_->setToolTip(text);
    }
}

void QtStatusItem::setMenu(const Menu& menu) {
    trayMenu_.render(menu);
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

void QtStatusItem::showOnce() {
    if (shown_) {
        return;
    }
    shown_ = true;
    // Shown also without a tray: Qt's XEmbed code then watches for a tray manager to appear
    // (the MANAGER message on the root window) and docks the icon when one does.
    tray_->show();
}

void QtStatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    // Both buttons open the one menu, placed here: Qt would pop a context menu up at the click
    // point, over the tray's lower half (its own placement keeps a popup on the screen, not off
    // the panels).
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) {
        return;
    }
    QMenu* menu = trayMenu_.menu();
    if (menu->isVisible()) {
        return;
    }
    const QRect icon = tray_->geometry();
    const QList<ScreenArea> screens = currentScreenAreas();
    trayMenu_.fitTo(availableHeightAt(icon.isValid() ? icon.center() : QCursor::pos(), screens));
    const QSize size = menu->sizeHint();
    menu->popup(icon.isValid() ? popupPosition(icon, screens, size)
                               : popupPosition(QPoint(), QCursor::pos(), screens, size));
}

}  // namespace lumapad
