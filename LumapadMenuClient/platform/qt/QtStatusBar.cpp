/*
 * Makes status items and sends balloon messages through the last one made, which it remembers but
 * does not own.
 */
#include "platform/qt/QtStatusBar.h"

#include "platform/qt/QtStatusItem.h"

namespace lumapad {

QtStatusBar::QtStatusBar(std::function<TrayProtocol()> detectProtocol)
    : detectProtocol_(std::move(detectProtocol)) {}

std::unique_ptr<StatusItem> QtStatusBar::makeStatusItem(std::function<void(MenuAction)> onAction) {
    if (!protocol_) {
        protocol_ = detectProtocol_();
    }
    auto item = std::make_unique<QtStatusItem>(*protocol_, std::move(onAction));
    lastItem_ = item.get();
    lastTray_ = item->trayIcon();
    return item;
}

bool QtStatusBar::showTrayMessage(const QString& title, const QString& body) {
    // lastTray_ turns null when the item's icon is destroyed, which keeps lastItem_ from being
    // followed once it dangles.
    if (!lastTray_) {
        return false;
    }
    return lastItem_->showMessage(title, body);
}

}  // namespace lumapad
