#include <QCoreApplication>
#include "app/AppDelegate.h"

namespace lumapad {

void AppDelegate::quit() {
    platform_.mainQueue().terminate();
}

void AppDelegate::restartMenuClient() {
    const QString bundle = launchAtLogin.currentAppBundlePath();
    if (std::optional<QString> error =
            platform_.launcher().launchNewInstance(bundle, launchAtLogin.currentExecutablePath())) {
        showResultWindow(
            QCoreApplication::translate("RestartQuit", "重新啟動失敗"),
            QCoreApplication::translate("RestartQuit", "無法重新打開 Lumapad 菜單欄：%1")
                .arg(*error),
            true);
        return;
    }
    platform_.mainQueue().terminate();
}

}  // namespace lumapad
