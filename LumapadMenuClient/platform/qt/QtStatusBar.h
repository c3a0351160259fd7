#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>

#include "ports/Platform.h"
#include "platform/qt/TrayProtocol.h"

namespace lumapad {

class QtStatusItem;

class QtStatusBar final : public StatusBar {
  public:
    // `detectProtocol` runs once, when the first item is made: right before Qt makes its first
    // tray icon and takes the same decision for the rest of the process.
    explicit QtStatusBar(std::function<TrayProtocol()> detectProtocol = detectTrayProtocol);

    std::unique_ptr<StatusItem> makeStatusItem(std::function<void(MenuAction)> onAction) override;

    // A balloon message from the last item made, while it exists and a tray shows it. Main
    // thread only.
    bool showTrayMessage(const QString& title, const QString& body);

  private:
    std::function<TrayProtocol()> detectProtocol_;
    std::optional<TrayProtocol> protocol_;
    // The item belongs to the delegate; its tray icon tells whether it still exists.
    QtStatusItem* lastItem_ = nullptr;
    QPointer<QSystemTrayIcon> lastTray_;
};

}  // namespace lumapad
