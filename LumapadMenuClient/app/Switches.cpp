// The switches of the menu that only change a setting: each redraws the menu's check mark and
// says what the switch does now.
#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "base/ShellText.h"

namespace lumapad {

void AppDelegate::toggleConnectionNotices() {
    const bool enabled = !settings.isConnectionNoticesEnabled();
    settings.setConnectionNoticesEnabled(enabled);
    // Switched on again, the notices start from the next green lamp, not from an outage the
    // user already sees in the menu.
    notices.disarm();
    // Only the check mark changes; the status line stays as it is.
    rebuildMenu(shownStatusText, shownLampState);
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

void AppDelegate::toggleKeepAwake() {
    const bool enabled = !settings.isKeepAwakeEnabled();
    settings.setKeepAwakeEnabled(enabled);
    if (enabled) {
        keepAwake.syncWithSettings();
    } else {
        keepAwake.release();
    }
    const ConnectionLampState lamp =
        settings.isAutoConnectEnabled() ? ConnectionLampState::warning : ConnectionLampState::error;
    showLamp(enabled ? QCoreApplication::translate("KeepAwake", "保持喚醒已開啟")
                     : QCoreApplication::translate("KeepAwake", "保持喚醒已關閉"),
             lamp);
    if (enabled) {
        showResultWindow(QCoreApplication::translate("KeepAwake", "已開啟保持喚醒"),
                         QCoreApplication::translate(
                             "KeepAwake",
                             "自動連線開啟期間，Lumapad 會請求系統防止閒置睡眠與螢幕睡眠，"
                             "讓手機端更容易保持連線。"),
                         false);
    } else {
        showResultWindow(QCoreApplication::translate("KeepAwake", "已關閉保持喚醒"),
                         QCoreApplication::translate(
                             "KeepAwake", "已釋放防睡眠請求；電腦會回到系統原本的睡眠策略。"),
                         false);
    }
}

void AppDelegate::toggleLaunchAtLogin() {
    const bool wasOn = launchAtLogin.isLaunchAtLoginEnabled();
    const auto [ok, message] = launchAtLogin.setLaunchAtLoginEnabled(!wasOn);
    if (settings.isAutoConnectEnabled()) {
        reconnectServices(false);
    } else {
        monitor.presentAutoConnectDisabledState();
    }
    const QString title = wasOn
                              ? QCoreApplication::translate("LaunchAtLogin", "已關閉開機自動啟動")
                              : QCoreApplication::translate("LaunchAtLogin", "已開啟開機自動啟動");
    QString body = message;
    if (body.isEmpty()) {
        body = wasOn ? QCoreApplication::translate("LaunchAtLogin",
                                                   "之後重開電腦，Lumapad 菜單欄不會自動載入。")
                     : QCoreApplication::translate("LaunchAtLogin",
                                                   "之後重開電腦，Lumapad 菜單欄會自動載入。");
    }
    showResultWindow(title, prettifyOutput(body), !ok);
}

}  // namespace lumapad
