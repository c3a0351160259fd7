#include "control/NetworkReaction.h"

#include "app/AppDelegate.h"

namespace lumapad {

QString describePath(const NetworkPath& path) {
    if (path.status != NetworkPath::Status::satisfied) {
        return QStringLiteral("網路未連線");
    }
    if (path.usesWifi) {
        return QStringLiteral("Wi-Fi 已連線");
    }
    if (path.usesWiredEthernet) {
        return QStringLiteral("有線網路已連線");
    }
    if (path.usesCellular) {
        return QStringLiteral("行動網路已連線");
    }
    return QStringLiteral("網路已連線");
}

void AppDelegate::startMonitoringNetwork() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    MainQueue& main = platform_.mainQueue();
    // Runs on monitorQueue. The compare-and-store takes the field's lock in one step, so the
    // menu's read on the main thread never races with it and each description is compared with
    // the one before it, in arrival order.
    pathMonitor->setUpdateHandler([weak, &main](const NetworkPath& path) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        const QString description = describePath(path);
        const bool changed = self->lastPathDescription.exchange(description) != description;
        // The strong reference moves on to the main queue, so the delegate is never destroyed
        // on this queue's own thread (which would have to join itself).
        main.async([delegate = std::move(self), changed] {
            const QString title = QStringLiteral("Lumapad 網路已變更");
            if (delegate->isAutoConnectEnabled()) {
                if (changed) {
                    delegate->reconnectServices(false);
                    delegate->showNotification(
                        title, QStringLiteral("已自動嘗試重新連接本地服務與反向隧道。"));
                } else if (!delegate->reconnectInProgress) {
                    delegate->refreshStatus(false);
                }
                return;
            }
            delegate->presentAutoConnectDisabledState();
            if (changed) {
                delegate->showNotification(
                    title,
                    QStringLiteral("目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。"));
            }
        });
    });
    pathMonitor->start(*monitorQueue);
}

}  // namespace lumapad
