#include "monitor/ConnectionNotice.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"

namespace lumapad {

ConnectionWatchStep watchConnection(ConnectionWatch watch, ConnectionLampState lamp) {
    using W = ConnectionWatch;
    switch (lamp) {
        case ConnectionLampState::ok:
            return {W::up, watch == W::down ? ConnectionNotice::restored : ConnectionNotice::none};
        case ConnectionLampState::error:
            if (watch == W::up) {
                return {W::failingOnce, ConnectionNotice::none};
            }
            if (watch == W::failingOnce) {
                return {W::down, ConnectionNotice::lost};
            }
            return {watch, ConnectionNotice::none};
        case ConnectionLampState::warning:
            return {watch == W::failingOnce ? W::up : watch, ConnectionNotice::none};
    }
    return {watch, ConnectionNotice::none};
}

void AppDelegate::noteConnectionReading(ConnectionLampState lamp, const QString& statusText) {
    // With automatic connection off (also after a manual stop) a red lamp is what the user
    // asked for, and a refresh still finishing from before the switch must not report it.
    if (!isAutoConnectEnabled() || !isConnectionNoticesEnabled()) {
        connectionWatch = ConnectionWatch::unarmed;
        return;
    }
    const ConnectionWatchStep step = watchConnection(connectionWatch, lamp);
    connectionWatch = step.watch;
    const QString body = statusLine(lamp, statusText);
    if (step.notice == ConnectionNotice::lost) {
        showNotification(QCoreApplication::translate("ConnectionNotice", "Lumapad 連線異常"), body,
                         {{QCoreApplication::translate("ConnectionNotice", "查看完整診斷"),
                           MenuAction::showStatus, true}});
    } else if (step.notice == ConnectionNotice::restored) {
        showNotification(QCoreApplication::translate("ConnectionNotice", "Lumapad 恢復連線"), body);
    }
}

void AppDelegate::toggleConnectionNotices() {
    const bool enabled = !isConnectionNoticesEnabled();
    setConnectionNoticesEnabled(enabled);
    // Switched on again, the notices start from the next green lamp, not from an outage the
    // user already sees in the menu.
    connectionWatch = ConnectionWatch::unarmed;
    // Only the check mark changes; the status line stays as it is.
    rebuildMenu(shownStatusText, shownLampState, 0);
    if (enabled) {
        showResultWindow(
            QCoreApplication::translate("ConnectionNotice", "已開啟連線異常通知"),
            QCoreApplication::translate("ConnectionNotice",
                                        "之後背景服務連續兩次檢查都異常時，Lumapad 會發出一則通知；"
                                        "恢復連線時再通知一次。"),
            false);
    } else {
        showResultWindow(
            QCoreApplication::translate("ConnectionNotice", "已關閉連線異常通知"),
            QCoreApplication::translate(
                "ConnectionNotice", "之後背景服務異常或恢復時不再通知；連線狀態仍會顯示在菜單中。"),
            false);
    }
}

}  // namespace lumapad
