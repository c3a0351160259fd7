#include "app/AppDelegate.h"

namespace lumapad {

void AppDelegate::quit() {
    platform_.mainQueue().terminate();
}

void AppDelegate::restartMenuClient() {
    const QString bundle = currentAppBundlePath();
    if (std::optional<QString> error =
            platform_.workspace().launchNewInstance(bundle, currentExecutablePath())) {
        showResultWindow(QStringLiteral("重新啟動失敗"),
                         QStringLiteral("無法重新打開 Lumapad 菜單欄：") + *error, true);
        return;
    }
    platform_.mainQueue().terminate();
}

}  // namespace lumapad
