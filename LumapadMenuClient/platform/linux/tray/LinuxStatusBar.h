#pragma once

#include <QDBusConnection>
#include <memory>
#include <optional>
#include <vector>

#include "ports/Platform.h"

namespace lumapad {

class LinuxStatusBar;
class QtStatusItem;
class StatusNotifierRegistrar;
class StatusNotifierTray;

// The tray icon on Linux, on whichever tray the desktop has at the moment: a
// StatusNotifierItem with a dbusmenu of our own (StatusNotifierTray) while an
// org.kde.StatusNotifierWatcher takes it (StatusNotifierRegistrar decides), and the XEmbed
// icon of our own (QtStatusItem on an XEmbedTrayIcon) where the registration wants it: no
// watcher, one without a host, or one that has not taken the item. This item only keeps what
// the icon shows and replays it to each tray it makes. Qt's own tray icon is never used: its
// D-Bus tray cannot say ItemIsMenu and gets no host coordinates on Activate, and it picks its
// tray once per process, asking the bus (see XEmbedTrayIcon).
class LinuxStatusItem final : public StatusItem {
  public:
    LinuxStatusItem(QDBusConnection bus, std::function<void(MenuAction)> onAction,
                    LinuxStatusBar* bar);
    ~LinuxStatusItem() override;

    void setImage(const std::optional<Image>& image) override;
    void preloadImages(const std::vector<Image>& images) override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return toolTip_; }
    void setAccessibilityLabel(const QString& text) override;
    void setMenu(const Menu& menu) override;
    bool isHostAvailable() const override;
    void remove() override;

    // The XEmbed icon's balloon; false on the D-Bus tray, whose hosts show none.
    bool showMessage(const QString& title, const QString& body);

    bool onDBusTray() const { return dbus_ != nullptr; }
    QString serviceName() const { return serviceName_; }

  private:
    // Makes and drops the trays the registration wants, each new one shown the state so far.
    void traysChanged();
    void replay(StatusItem& tray) const;
    template <typename Change>
    void toEachTray(Change change);

    QDBusConnection bus_;
    std::function<void(MenuAction)> onAction_;
    LinuxStatusBar* bar_;
    QString serviceName_;
    bool removed_ = false;
    std::unique_ptr<StatusNotifierTray> dbus_;
    std::unique_ptr<QtStatusItem> xembed_;

    // What the icon shows.
    std::optional<Image> image_;
    bool imageSet_ = false;
    std::vector<Image> preloaded_;
    std::vector<qint64> imageKey_;
    QString toolTip_;
    QString accessibilityLabel_;
    Menu menu_;
    bool menuSet_ = false;

    // Last: it reports to the members above from its first event on.
    std::unique_ptr<StatusNotifierRegistrar> registrar_;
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
