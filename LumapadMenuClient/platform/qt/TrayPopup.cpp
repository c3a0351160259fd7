#include "platform/qt/TrayPopup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/PopupPlacement.h"
#include "platform/qt/TrayMenu.h"

namespace lumapad {

TrayPopup::TrayPopup(std::function<void(MenuAction)> onAction) : onAction_(std::move(onAction)) {}

TrayPopup::~TrayPopup() = default;

TrayMenu& TrayPopup::menu() {
    if (!menu_) {
        menu_ = std::make_unique<TrayMenu>(onAction_);
        menu_->menu()->setAccessibleName(accessibleName_);
        menu_->render(model_);
    }
    return *menu_;
}

void TrayPopup::setMenu(const Menu& menu) {
    model_ = menu;
    if (menu_) {
        menu_->render(menu);
    }
}

void TrayPopup::setAccessibleName(const QString& name) {
    accessibleName_ = name;
    if (menu_) {
        menu_->menu()->setAccessibleName(name);
    }
}

void TrayPopup::toggle(QPoint hostPosition) {
    QMenu* shown = menu().menu();
    if (shown->isVisible()) {
        shown->hide();
        return;
    }
    // Hosts send device pixels; Qt places windows in logical ones.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPoint host(qRound(hostPosition.x() / ratio), qRound(hostPosition.y() / ratio));
    const QList<ScreenArea> screens = currentScreenAreas();
    const QPoint pointer = QCursor::pos();
    const QPoint anchor = popupAnchor(host, pointer, screens);
    menu().fitTo(availableHeightAt(anchor, screens));
    shown->popup(popupPosition(host, pointer, screens, shown->sizeHint()));
}

void TrayPopup::close() {
    if (menu_) {
        menu_->menu()->close();
    }
}

}  // namespace lumapad
