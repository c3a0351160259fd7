#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "feedback/CodexApp.h"

namespace lumapad {

void AppDelegate::toggleConnectionMode() {
    const bool official = !settings.isOfficialConnectionMode();
    settings.setOfficialConnectionMode(official);
    rebuildMenu(official
                    ? QCoreApplication::translate("ConnectionMode", "已切換到官方 ChatGPT 模式")
                    : QCoreApplication::translate("ConnectionMode", "已切換到 Lumapad 自托管模式"),
                ConnectionLampState::warning);
    const QString content =
        official ? QCoreApplication::translate(
                       "ConnectionMode",
                       "目前模式：官方 ChatGPT。\n\n菜單欄會重點協助你保持電腦醒著、打開 Codex "
                       "App、檢查 ChatGPT Remote Ready。Lumapad "
                       "自托管服務不會被自動關閉；需要停止時可手動關停連線。")
                 : QCoreApplication::translate(
                       "ConnectionMode",
                       "目前模式：Lumapad 自托管。\n\n菜單欄會重點協助你維持本機服務、"
                       "desktop bridge、VPS tunnel、配對 QR 和手機 App Token。");
    showResultWindow(QCoreApplication::translate("ConnectionMode", "已切換連接模式"), content,
                     false);
}

void AppDelegate::openCodexApp() {
    // Found by the same rule as the menu's "Codex App：" row, so the two agree.
    if (const std::optional<CodexApp> app = findCodexApp(codexAppPlaces(platform_.system()))) {
        platform_.launcher().startApplication(app->command, app->workingDirectory);
        return;
    }
    showResultWindow(QCoreApplication::translate("ConnectionMode", "未找到 Codex App"),
                     QCoreApplication::translate(
                         "ConnectionMode",
                         "請先安裝最新版 Codex App：應用程式選單裡沒有 Codex 的桌面項目，PATH 上也"
                         "沒有 codex-app。官方 ChatGPT 手機遠程連接需要這台電腦上運行 Codex "
                         "App，不能只靠 CLI 或 IDE 啟動。"),
                     true);
}

void AppDelegate::showChatGPTRemoteGuide() {
    showResultWindow(
        QCoreApplication::translate("ConnectionMode", "官方 ChatGPT 連接說明"),
        QCoreApplication::translate(
            "ConnectionMode",
            "官方 ChatGPT 手機連接流程：\n\n1. 確認這台電腦已安裝並登入最新版 Codex App。\n2. "
            "保持電腦醒著、在線，並讓 Codex App 持續運行。\n3. 在 Codex App 側邊欄選「Set up Codex "
            "mobile」。\n4. 用手機掃描 Codex App 顯示的 QR code。\n5. 在 ChatGPT App "
            "內確認同一個帳號和 workspace，完成連接。\n\nLumapad 自托管路徑仍然使用 VPS "
            "Relay、本機服務和手機 App "
            "Token。兩條路徑可以並行使用：普通遠程控制用官方 ChatGPT App；需要自托管、私有 Relay "
            "或獨立交付時用 Lumapad。"),
        false);
}

void AppDelegate::openProjectFolder() {
    platform_.launcher().open(settings.repoPath());
}

}  // namespace lumapad
