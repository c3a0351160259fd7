#include <QCoreApplication>
#include "app/AppDelegate.h"

namespace lumapad {

namespace {
const int kHoldLevelOn = 255;

// The desktop shows it where it lists what keeps the session awake (GNOME's log-out dialog,
// systemd-inhibit --list), so it speaks the user's language like every other text.
QString holdName() {
    return QCoreApplication::translate("KeepAwake", "Lumapad 讓電腦保持醒著，以維持手機橋接連線");
}
}  // namespace

void AppDelegate::ensureSleepAssertion() {
    if (sleepAssertionActive) {
        return;
    }
    PowerHolds& holds = platform_.powerHolds();
    const QString name = holdName();
    const PowerHoldResult display =
        holds.create(QStringLiteral("NoDisplaySleepAssertion"), kHoldLevelOn, name);
    if (display.status != 0) {
        return;
    }
    const PowerHoldResult system =
        holds.create(QStringLiteral("PreventUserIdleSystemSleep"), kHoldLevelOn, name);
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

}  // namespace lumapad
