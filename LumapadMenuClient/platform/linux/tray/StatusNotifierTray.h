#pragma once

#include <QDBusConnection>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/linux/dbus/BusNameOwner.h"
#include "platform/linux/desktop/DisplayScale.h"
#include "platform/linux/tray/IconThemeFolder.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/TrayHost.h"
#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"
#include "platform/qt/TrayPopup.h"
#include "ports/StatusItem.h"

namespace lumapad {

// The icon on a D-Bus tray: the StatusNotifierItem at /StatusNotifierItem and its dbusmenu at
// /MenuBar under the item's own bus name, for as long as this object lives, shown the way the
// host needs (TrayHost). Registering it with the watcher is StatusNotifierRegistrar's job.
class StatusNotifierTray final : public StatusItem {
  public:
    StatusNotifierTray(QDBusConnection bus, QString serviceName,
                       std::function<void(MenuAction)> onAction);
    ~StatusNotifierTray() override;

    void setHost(TrayHost host);

    void setImage(const std::optional<Image>& image) override;
    void preloadImages(const std::vector<Image>& images) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const QString& text) override;
    void setMenu(const Menu& menu) override;
    bool isHostAvailable() const override { return true; }
    // Off the bus now: the watcher drops the item the moment its name goes.
    void remove() override;

  private:
    bool activated(QPoint hostPosition, const QString& caller);
    void announceIconAgain();
    void writeIconFiles(const std::optional<Image>& image);
    QString shownToolTip() const;
    int availableMenuHeight() const;

    QDBusConnection bus_;
    const QString serviceName_;
    TrayHost host_ = TrayHost::other;
    DBusMenuExporter menu_;
    StatusNotifierItem item_;
    TrayPopup popup_;
    IconThemeFolder iconFiles_;
    QList<QImage> preloaded_;  // every picture the item may show (largest bitmaps)
    QStringList iconNames_;    // written and kept: the current image's first, then the one before
    bool iconFailureLogged_ = false;
    BusNameOwner plasmaShell_;
    QTimer iconRepeat_;
    std::size_t iconRepeats_ = 0;  // announcements of the current image since it was set
    QString toolTip_;
    QString accessibilityLabel_;
    bool removed_ = false;
    DisplayScale displayScale_;
    QObject screens_;  // the connections to the screens' signals
};

}  // namespace lumapad
