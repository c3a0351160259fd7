#pragma once

#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/TrayMenu.h"
#include "ports/Platform.h"

namespace lumapad {

// The program's tray icon on an XEmbed tray: a QSystemTrayIcon showing the image only (a tray
// item never shows text, so the title is ignored), with one menu that both clicks open beside
// the icon, inside the work area.
//
// Qt's Unix platform themes decide once per process, when the first tray icon is made, whether
// QSystemTrayIcon goes over D-Bus (when a StatusNotifierWatcher with a host is on the session
// bus) or to the XEmbed tray. The Linux tray (LinuxStatusItem) makes this icon only while no
// watcher is up, so the answer is XEmbed for the whole run.
//
// The accessibility label: QSystemTrayIcon has no property for it. Tray hosts hand the
// tooltip to assistive technology (the XEmbed window's tool tip), so the label becomes the tooltip
// when no other tooltip is set, and it is the menu's accessible name, which screen readers announce
// when the menu opens.
class QtStatusItem final : public StatusItem {
  public:
    explicit QtStatusItem(std::function<void(MenuAction)> onAction);
    ~QtStatusItem() override;

    bool hasButton() const override { return true; }
    void setTitle(const QString& title) override;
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

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    // The menu both clicks open.
    QMenu* trayMenu() const { return trayMenu_.menu(); }

  private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void showOnce();

    // Declared before tray_ so the tray lets go of its menu before the menu goes.
    TrayMenu trayMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QString toolTip_;
    bool imageSet_ = false;
    std::vector<qint64> imageKey_;
    bool shown_ = false;
    bool removed_ = false;
};

}  // namespace lumapad
