#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include "platform/Platform.h"
#include "platform/qt/TrayProtocol.h"

namespace lumapad {

class QtStatusItem;

class QtStatusBar final : public StatusBar {
  public:
    explicit QtStatusBar(TrayProtocol protocol);

    std::unique_ptr<StatusItem> makeStatusItem(std::function<void(MenuAction)> onAction) override;

    // A balloon message from the last item made, while it exists and a tray shows it. Main
    // thread only.
    bool showTrayMessage(const QString& title, const QString& body);

    TrayProtocol protocol() const { return protocol_; }

  private:
    const TrayProtocol protocol_;
    // The item belongs to the delegate; its tray icon tells whether it still exists.
    QtStatusItem* lastItem_ = nullptr;
    QPointer<QSystemTrayIcon> lastTray_;
};

}  // namespace lumapad
