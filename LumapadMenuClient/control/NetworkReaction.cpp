#include "control/NetworkReaction.h"

#include <QCoreApplication>

#include "control/ConnectionControl.h"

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

void ConnectionControl::startMonitoringNetwork() {
    // Runs on monitorQueue, one update at a time. The compare-and-store takes the field's lock
    // in one step, so the menu's read on the main thread never races with it and each
    // description is compared with the one before it, in arrival order. `this` stays valid to
    // the handler's end once it has found the object alive: termination and the destructor
    // cancel the monitor, which waits for a running update, before any field goes.
    pathMonitor->setUpdateHandler([this, weak = std::weak_ptr(alive_)](const NetworkPath& path) {
        const auto alive = weak.lock();
        if (!alive) {
            return;
        }
        const QString description = describePath(path);
        const QString previous = lastPathDescription.exchange(description);
        const bool changed = previous != description;
        // No reading is described as the initial text, so only the first one replaces it: that
        // one is the baseline. It still reconnects, but the network did not change, and a
        // notice at every start would say it had.
        const bool notify = changed && previous != unknownNetworkDescription();
        // The main queue's task holds the jobs' state weakly: one still queued at the end runs
        // nothing.
        jobs_.onMain([this, changed, notify] {
            const QString title =
                QCoreApplication::translate("NetworkReaction", "Lumapad 網路已變更");
            if (settings_.isAutoConnectEnabled()) {
                if (changed) {
                    reconnectServices(false);
                    if (notify) {
                        notices_.showNotification(
                            title,
                            QCoreApplication::translate("NetworkReaction",
                                                        "已自動嘗試重新連接本地服務與反向隧道。"),
                            {{QCoreApplication::translate("NetworkReaction", "查看完整診斷"),
                              MenuAction::showStatus, true}});
                    }
                } else if (!monitor_.reconnectInProgress) {
                    monitor_.refreshStatus(false);
                }
                return;
            }
            monitor_.presentAutoConnectDisabledState();
            if (notify) {
                notices_.showNotification(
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
