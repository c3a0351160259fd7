#include "control/NetworkReaction.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"

namespace lumapad {

QString unknownNetworkDescription() {
    return QCoreApplication::translate("NetworkReaction", "未知網路");
}

QString describePath(const NetworkPath& path) {
    if (path.status != NetworkPath::Status::satisfied) {
        return QCoreApplication::translate("NetworkReaction", "網路未連線");
    }
    if (path.usesWifi) {
        return QCoreApplication::translate("NetworkReaction", "Wi-Fi 已連線");
    }
    if (path.usesWiredEthernet) {
        return QCoreApplication::translate("NetworkReaction", "有線網路已連線");
    }
    if (path.usesCellular) {
        return QCoreApplication::translate("NetworkReaction", "行動網路已連線");
    }
    return QCoreApplication::translate("NetworkReaction", "網路已連線");
}

void AppDelegate::startMonitoringNetwork() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Runs on monitorQueue, one update at a time. The compare-and-store takes the field's lock
    // in one step, so the menu's read on the main thread never races with it and each
    // description is compared with the one before it, in arrival order.
    pathMonitor->setUpdateHandler([this, weak](const NetworkPath& path) {
        // The strong reference lives only for the compare-and-store. It cannot be the last
        // one: termination cancels the monitor, which waits for a running update, before the
        // program lets go of the delegate. `this` stays valid to the handler's end because the
        // destructor cancels the monitor too before any field goes.
        bool changed = false;
        bool notify = false;
        {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            const QString description = describePath(path);
            const QString previous = lastPathDescription.exchange(description);
            changed = previous != description;
            // No reading is described as the initial text, so only the first one replaces it:
            // that one is the baseline. It still reconnects, but the network did not change,
            // and a notice at every start would say it had.
            notify = changed && previous != unknownNetworkDescription();
        }
        // Only a weak reference goes to the main queue: a task still queued at the end must not
        // keep the delegate alive past main's end.
        onMain([changed, notify](AppDelegate& delegate) {
            const QString title =
                QCoreApplication::translate("NetworkReaction", "Lumapad 網路已變更");
            if (delegate.isAutoConnectEnabled()) {
                if (changed) {
                    delegate.reconnectServices(false);
                    if (notify) {
                        delegate.showNotification(
                            title,
                            QCoreApplication::translate("NetworkReaction",
                                                        "已自動嘗試重新連接本地服務與反向隧道。"),
                            {{QCoreApplication::translate("NetworkReaction", "查看完整診斷"),
                              MenuAction::showStatus, true}});
                    }
                } else if (!delegate.reconnectInProgress) {
                    delegate.refreshStatus(false);
                }
                return;
            }
            delegate.presentAutoConnectDisabledState();
            if (notify) {
                delegate.showNotification(
                    title,
                    QCoreApplication::translate(
                        "NetworkReaction",
                        "目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。"),
                    {{QCoreApplication::translate("NetworkReaction", "立即重新檢查連線"),
                      MenuAction::refreshNow},
                     {QCoreApplication::translate("NetworkReaction", "查看完整診斷"),
                      MenuAction::showStatus, true}});
            }
        });
    });
    pathMonitor->start(*monitorQueue);
}

}  // namespace lumapad
