#include "app/StatusMenu.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "base/TextRules.h"

namespace lumapad {

namespace {

MenuItem info(MenuRow row, const QString& title) {
    MenuItem item;
    item.title = title;
    item.row = row;
    return item;
}

MenuItem command(const QString& title, MenuAction action, const QString& key) {
    MenuItem item;
    item.title = title;
    item.action = action;
    item.shortcut = key;
    item.enabled = true;
    return item;
}

MenuItem toggle(const QString& title, MenuAction action, const QString& key, bool on) {
    MenuItem item = command(title, action, key);
    item.checked = on;
    return item;
}

}  // namespace

QString connectionModeLabelFor(bool officialConnectionMode) {
    return officialConnectionMode ? QCoreApplication::translate("StatusMenu", "官方 ChatGPT")
                                  : QCoreApplication::translate("StatusMenu", "Lumapad 自托管");
}

QString compactThreadName(const QString& name) {
    return menuLineText(trimmedText(name), 34, 31);
}

QString compactProjectTitle(const QString& title) {
    return menuLineText(title, 34, 31);
}

PowerHoldStanding bothHolds(PowerHoldStanding first, PowerHoldStanding second) {
    for (const PowerHoldStanding worst :
         {PowerHoldStanding::refused, PowerHoldStanding::noService, PowerHoldStanding::asking}) {
        if (first == worst || second == worst) {
            return worst;
        }
    }
    return PowerHoldStanding::granted;
}

QString keepAwakeRow(bool asked, PowerHoldStanding standing) {
    if (!asked) {
        return QCoreApplication::translate("StatusMenu", "保持喚醒：已關閉");
    }
    // The ids alone are no hold where a desktop service has to grant it (a session without
    // one, or one that says no): the row tells what the desktop answered.
    switch (standing) {
        case PowerHoldStanding::granted:
            return QCoreApplication::translate("StatusMenu", "保持喚醒：已開啟");
        case PowerHoldStanding::asking:
            return QCoreApplication::translate("StatusMenu", "保持喚醒：正在向系統請求…");
        case PowerHoldStanding::noService:
            return QCoreApplication::translate("StatusMenu",
                                               "保持喚醒：未生效（這個桌面沒有保持喚醒的服務）");
        case PowerHoldStanding::refused:
            return QCoreApplication::translate("StatusMenu", "保持喚醒：未生效（系統拒絕了請求）");
    }
    return QString();
}

Menu buildStatusMenu(const StatusMenuState& s) {
    Menu menu;
    auto& items = menu.items;
    items.push_back(info(MenuRow::appName, QStringLiteral("Lumapad")));
    items.push_back(info(MenuRow::status, statusLine(s.state, s.statusText)));
    items.push_back(
        info(MenuRow::connectionMode, QCoreApplication::translate("StatusMenu", "連接模式：%1")
                                          .arg(connectionModeLabelFor(s.officialConnectionMode))));
    items.push_back(info(MenuRow::codexVersion, statusBoardLine(s.codexVersionSummary)));
    items.push_back(
        info(MenuRow::codexRemoteControl, statusBoardLine(s.codexRemoteControlSummary)));
    items.push_back(info(MenuRow::codexApp, statusBoardLine(s.codexAppSummary)));
    items.push_back(info(MenuRow::chatGPTRemote, statusBoardLine(s.chatGPTRemoteSummary)));
    items.push_back(info(MenuRow::project, QCoreApplication::translate("StatusMenu", "同步專案：%1")
                                               .arg(compactProjectTitle(s.currentProjectTitle))));
    items.push_back(info(MenuRow::thread, QCoreApplication::translate("StatusMenu", "同步會話：%1")
                                              .arg(compactThreadName(s.currentThreadName))));
    items.push_back(info(MenuRow::network, QCoreApplication::translate("StatusMenu", "目前網路：%1")
                                               .arg(statusBoardLine(s.lastPathDescription))));
    items.push_back(
        info(MenuRow::keepAwake, keepAwakeRow(s.sleepAssertionActive, s.keepAwakeStanding)));
    items.push_back(MenuItem::separator());

    items.push_back(
        info(MenuRow::connectionHeading, QCoreApplication::translate("StatusMenu", "連線與常駐")));
    items.push_back(toggle(QCoreApplication::translate("StatusMenu", "開機自動啟動菜單欄"),
                           MenuAction::toggleLaunchAtLogin, QStringLiteral("l"),
                           s.launchAtLoginEnabled));
    items.push_back(toggle(QCoreApplication::translate("StatusMenu", "自動維持連線"),
                           MenuAction::toggleAutoConnect, QStringLiteral("a"),
                           s.autoConnectEnabled));
    items.push_back(toggle(QCoreApplication::translate("StatusMenu", "保持電腦醒著（防止斷線）"),
                           MenuAction::toggleKeepAwake, QStringLiteral("k"), s.keepAwakeEnabled));
    // The entry names the mode that choosing it switches to.
    items.push_back(
        command(s.officialConnectionMode
                    ? QCoreApplication::translate("StatusMenu", "使用 Lumapad 自托管模式")
                    : QCoreApplication::translate("StatusMenu", "使用官方 ChatGPT 模式"),
                MenuAction::toggleConnectionMode, QStringLiteral("m")));
    if (s.reconnectInProgress) {
        items.push_back(info(MenuRow::reconnecting,
                             QCoreApplication::translate("StatusMenu", "正在重新檢查並恢復連線…")));
    } else if (s.autoConnectEnabled) {
        items.push_back(command(QCoreApplication::translate("StatusMenu", "手動停止連線"),
                                MenuAction::stopConnection, QStringLiteral("x")));
    } else {
        items.push_back(command(QCoreApplication::translate("StatusMenu", "立即重新檢查連線"),
                                MenuAction::refreshNow, QStringLiteral("r")));
    }
    // Last in its group: the switch is ours, not one of the backend's, and the rows above keep
    // the order users know.
    items.push_back(toggle(QCoreApplication::translate("StatusMenu", "連線異常與恢復時通知"),
                           MenuAction::toggleConnectionNotices, QStringLiteral("n"),
                           s.connectionNoticesEnabled));
    items.push_back(MenuItem::separator());

    items.push_back(
        info(MenuRow::settingsHeading, QCoreApplication::translate("StatusMenu", "查看與設定")));
    items.push_back(command(QCoreApplication::translate("StatusMenu", "查看完整診斷"),
                            MenuAction::showStatus, QStringLiteral("s")));
    items.push_back(
        command(QCoreApplication::translate("StatusMenu", "檢查 Codex 版本與 Remote Control"),
                MenuAction::showCodexRuntimeStatus, QStringLiteral("c")));
    items.push_back(command(QCoreApplication::translate("StatusMenu", "打開 Codex App"),
                            MenuAction::openCodexApp, QStringLiteral("d")));
    items.push_back(command(QCoreApplication::translate("StatusMenu", "官方 ChatGPT 連接說明"),
                            MenuAction::showChatGPTRemoteGuide, QStringLiteral("g")));
    // Without a backend, opening its folder shows nothing useful: choosing one is the way out.
    if (!s.backendMissing) {
        items.push_back(command(QCoreApplication::translate("StatusMenu", "打開專案資料夾"),
                                MenuAction::openProjectFolder, QStringLiteral("o")));
    }
    items.push_back(command(QCoreApplication::translate("StatusMenu", "選擇後端資料夾…"),
                            MenuAction::chooseRepoFolder, QStringLiteral("b")));
    items.push_back(command(QCoreApplication::translate("StatusMenu", "連線與 Token 設定…"),
                            MenuAction::showSettings, QStringLiteral(",")));
    items.push_back(command(QCoreApplication::translate("StatusMenu", "重新啟動菜單欄"),
                            MenuAction::restartMenuClient, QStringLiteral("R")));
    items.push_back(MenuItem::separator());
    items.push_back(command(QCoreApplication::translate("StatusMenu", "退出 Lumapad"),
                            MenuAction::quit, QStringLiteral("q")));
    return menu;
}

QString AppDelegate::connectionModeLabel() const {
    return connectionModeLabelFor(settings.isOfficialConnectionMode());
}

void AppDelegate::rebuildMenu(const QString& statusText, ConnectionLampState state) {
    shownStatusText = statusText;
    shownLampState = state;
    StatusMenuState s;
    s.statusText = statusText;
    s.state = state;
    s.codexVersionSummary = monitor.codexVersionSummary;
    s.codexRemoteControlSummary = monitor.codexRemoteControlSummary;
    s.codexAppSummary = monitor.codexAppSummary;
    s.chatGPTRemoteSummary = monitor.chatGPTRemoteSummary;
    s.currentProjectTitle = monitor.currentProjectTitle;
    s.currentThreadName = monitor.currentThreadName;
    s.lastPathDescription = connection.lastPathDescription.get();
    s.sleepAssertionActive = keepAwake.active();
    if (keepAwake.active()) {
        const PowerHolds& holds = platform_.powerHolds();
        s.keepAwakeStanding = bothHolds(holds.standing(keepAwake.displayHoldID()),
                                        holds.standing(keepAwake.systemHoldID()));
    }
    s.reconnectInProgress = monitor.reconnectInProgress;
    s.autoConnectEnabled = settings.isAutoConnectEnabled();
    s.keepAwakeEnabled = settings.isKeepAwakeEnabled();
    s.officialConnectionMode = settings.isOfficialConnectionMode();
    s.launchAtLoginEnabled = launchAtLogin.isLaunchAtLoginEnabled();
    s.connectionNoticesEnabled = settings.isConnectionNoticesEnabled();
    s.backendMissing = monitor.backendMissing;
    statusItem->setMenu(buildStatusMenu(s));
}

}  // namespace lumapad
