#include <QCoreApplication>
#include "app/AppDelegate.h"

namespace lumapad {

namespace {
const QString kHoldName = QStringLiteral("Lumapad keeps Mac awake for the mobile bridge");
const int kHoldLevelOn = 255;
}  // namespace

void AppDelegate::ensureSleepAssertion() {
    if (sleepAssertionActive) {
        return;
    }
    PowerHolds& holds = platform_.powerHolds();
    const PowerHoldResult display =
        holds.create(QStringLiteral("NoDisplaySleepAssertion"), kHoldLevelOn, kHoldName);
    if (display.status != 0) {
        return;
    }
    const PowerHoldResult system =
        holds.create(QStringLiteral("PreventUserIdleSystemSleep"), kHoldLevelOn, kHoldName);
    if (system.status != 0) {
        // Half a hold is no hold: give the first one back at once.
        holds.release(display.id);
        return;
    }
    displaySleepAssertionID = display.id;
    systemSleepAssertionID = system.id;
    sleepAssertionActive = true;
}

void AppDelegate::releaseSleepAssertion() {
    if (!sleepAssertionActive) {
        return;
    }
    PowerHolds& holds = platform_.powerHolds();
    holds.release(displaySleepAssertionID);
    holds.release(systemSleepAssertionID);
    displaySleepAssertionID = 0;
    systemSleepAssertionID = 0;
    sleepAssertionActive = false;
}

void AppDelegate::syncSleepAssertionWithSettings() {
    if (isAutoConnectEnabled() && isKeepAwakeEnabled()) {
        ensureSleepAssertion();
    } else {
        releaseSleepAssertion();
    }
}

void AppDelegate::toggleKeepAwake() {
    const bool enabled = !isKeepAwakeEnabled();
    setKeepAwakeEnabled(enabled);
    if (enabled) {
        syncSleepAssertionWithSettings();
    } else {
        releaseSleepAssertion();
    }
    const ConnectionLampState lamp =
        isAutoConnectEnabled() ? ConnectionLampState::warning : ConnectionLampState::error;
    showLamp(enabled ? QCoreApplication::translate("KeepAwake", "保持喚醒已開啟")
                     : QCoreApplication::translate("KeepAwake", "保持喚醒已關閉"),
             lamp);
    if (enabled) {
        showResultWindow(QCoreApplication::translate("KeepAwake", "已開啟保持喚醒"),
                         QCoreApplication::translate(
                             "KeepAwake",
                             "自動連線開啟期間，Lumapad 會請求 macOS 防止閒置睡眠與螢幕睡眠，"
                             "讓手機端更容易保持連線。"),
                         false);
    } else {
        showResultWindow(QCoreApplication::translate("KeepAwake", "已關閉保持喚醒"),
                         QCoreApplication::translate(
                             "KeepAwake", "已釋放防睡眠請求；Mac 會回到系統原本的睡眠策略。"),
                         false);
    }
}

}  // namespace lumapad
