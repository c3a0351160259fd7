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

QtStatusItem::QtStatusItem(std::unique_ptr<TrayIcon> icon, std::function<void(MenuAction)> onAction)
    : trayMenu_(std::move(onAction)), tray_(std::move(icon)) {
    tray_->setIcon(emptySquareIcon(buttonPoints));
    tray_->clicked = [this](TrayIcon::Click click) { clicked(click); };
    // Shown with the first menu (the delegate sets image, tooltip and menu right after making
    // the item); this is the fallback should no menu come.
    QTimer::singleShot(0, trayMenu_.menu(), [this] { showOnce(); });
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
    return tray_->isTrayPresent();
}

bool QtStatusItem::showMessage(const QString& title, const QString& body) {
    return shown_ && !removed_ && tray_->showMessage(title, body);
}

void QtStatusItem::showOnce() {
    if (shown_) {
        return;
    }
    shown_ = true;
    // Shown also without a tray: the icon then docks as soon as one appears.
    tray_->show();
}

void QtStatusItem::clicked(TrayIcon::Click click) {
    // Both buttons open the one menu, placed beside the icon (a popup at the click point would
    // cover the tray's lower half).
    if (click == TrayIcon::Click::other) {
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
