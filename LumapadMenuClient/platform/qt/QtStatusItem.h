#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/TrayIcon.h"
#include "platform/qt/TrayMenu.h"
#include "ports/Platform.h"

namespace lumapad {

// The program's tray item on a tray whose icon the program draws itself (TrayIcon: the X11
// system tray): the image only (a tray icon never shows text, so the title is ignored), with one
// menu that both clicks open beside the icon, inside the work area.
//
// The accessibility label: a tray icon has no property for it. Tray hosts hand the tooltip to
// assistive technology (the icon window's tool tip), so the label becomes the tooltip when no
// other tooltip is set, and it is the menu's accessible name, which screen readers announce when
// the menu opens.
class QtStatusItem final : public StatusItem {
  public:
    QtStatusItem(std::unique_ptr<TrayIcon> icon, std::function<void(MenuAction)> onAction);
    ~QtStatusItem() override;

    void setImage(const std::optional<Image>& image) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const QString& text) override;
    void setMenu(const Menu& menu) override;
    bool isHostAvailable() const override;
    void remove() override;

    // A balloon message from the icon (desktops without a notification server). False when no
    // tray shows the icon.
    bool showMessage(const QString& title, const QString& body);

    TrayIcon* trayIcon() const { return tray_.get(); }
    // The menu both clicks open.
    QMenu* trayMenu() const { return trayMenu_.menu(); }

  private:
    void clicked(TrayIcon::Click click);
    void showOnce();

    // Declared before tray_ so the tray lets go of its menu before the menu goes.
    TrayMenu trayMenu_;
    std::unique_ptr<TrayIcon> tray_;
    QString toolTip_;
    bool imageSet_ = false;
    std::vector<qint64> imageKey_;
    bool shown_ = false;
    bool removed_ = false;
};

}  // namespace lumapad
