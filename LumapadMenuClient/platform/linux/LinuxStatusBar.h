#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/DBusMenuExporter.h"
#include "platform/linux/StatusNotifierItem.h"
#include "ports/Platform.h"

namespace lumapad {

class QtStatusItem;
class TrayMenu;
class LinuxStatusBar;

// Hands the watcher's StatusNotifierItemUnregistered and StatusNotifierHostRegistered signals
// on: QtDBus delivers a bus signal only to a slot of a QObject.
class WatcherSignals final : public QObject {
    Q_OBJECT
  public:
    WatcherSignals(std::function<void(const QString&)> onUnregistered,
                   std::function<void()> onHostRegistered)
        : onUnregistered_(std::move(onUnregistered)),
          onHostRegistered_(std::move(onHostRegistered)) {}

  public Q_SLOTS:
    void itemUnregistered(const QString& entry) { onUnregistered_(entry); }
    void hostRegistered() { onHostRegistered_(); }

  private:
    std::function<void(const QString&)> onUnregistered_;
    std::function<void()> onHostRegistered_;
};

// The tray icon on Linux, on whichever tray the desktop has at the moment: a
// StatusNotifierItem with a dbusmenu of our own while an org.kde.StatusNotifierWatcher is on
// the session bus (registered again whenever the watcher restarts), else Qt's XEmbed icon.
// Qt 6.4's own D-Bus tray is never used: it cannot say ItemIsMenu, gets no host coordinates on
// Activate, and picks its tray once per process.
class LinuxStatusItem final : public StatusItem {
  public:
    LinuxStatusItem(QDBusConnection bus, std::function<void(MenuAction)> onAction,
                    LinuxStatusBar* bar);
    ~LinuxStatusItem() override;

    bool hasButton() const override { return true; }
    void setTitle(const QString& title) override;
    void setImage(const std::optional<Image>& image) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const QString& text) override;
    void setMenu(const Menu& menu) override;
    bool isHostAvailable() const override;
    void remove() override;

    // The XEmbed icon's balloon; false on the D-Bus tray, whose hosts show none.
    bool showMessage(const QString& title, const QString& body);

    bool onDBusTray() const { return watcherPresent_; }
    QString serviceName() const { return serviceName_; }

  private:
    void watcherChanged(const QString& newOwner);
    void makeDBusItem();
    void detectHostThenRegister();
    void registerOnceAHostIs();
    void hostIsThere(int generation);
    void registerItem();
    void itemUnregistered(const QString& entry);
    void useXEmbed();
    void dropXEmbed();
    void activate(QPoint hostPosition);
    void announceIconAgainOnGnome();
    QString shownToolTip() const;

    QDBusConnection bus_;
    std::function<void(MenuAction)> onAction_;
    LinuxStatusBar* bar_;
    QObject context_;  // owns the pending calls; its destruction drops late replies
    QTimer iconRepeat_;
    int iconRepeats_ = 0;  // announcements of the current image since it was set
    QTimer hostWait_;
    int waitingForHost_ = -1;  // the watcher generation whose first registration waits
    // Made when a watcher first appears: on an XEmbed-only desktop they would cost memory for
    // nothing.
    std::unique_ptr<DBusMenuExporter> menu_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<WatcherSignals> watcherSignals_;
    // Times a host dropped the item while it lived, for the pause before the next try.
    int drops_ = 0;
    QString serviceName_;
    bool watcherPresent_ = false;
    bool removed_ = false;
    int generation_ = 0;  // counts watcher changes, so a late answer for an old one is dropped

    std::unique_ptr<QtStatusItem> xembed_;
    std::unique_ptr<TrayMenu> popup_;  // made on the first Activate from a host that wants it

    // What the icon shows, for an XEmbed icon made later and for the popup.
    std::optional<Image> image_;
    bool imageSet_ = false;
    std::vector<qint64> imageKey_;
    QString toolTip_;
    QString accessibilityLabel_;
    Menu menuModel_;
    bool menuSet_ = false;
};

class LinuxStatusBar final : public StatusBar {
  public:
    explicit LinuxStatusBar(QDBusConnection bus = QDBusConnection::sessionBus());

    std::unique_ptr<StatusItem> makeStatusItem(std::function<void(MenuAction)> onAction) override;

    // A balloon message from the item while it exists and the XEmbed tray shows it. Main
    // thread only.
    bool showTrayMessage(const QString& title, const QString& body);

  private:
    friend class LinuxStatusItem;
    QDBusConnection bus_;
    LinuxStatusItem* item_ = nullptr;
};

}  // namespace lumapad
