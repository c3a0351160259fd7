// Choosing the backend's folder in the program: the way an installed program, started from its
// menu entry with no LUMAPAD_REPO_PATH, is pointed at the backend.
#include <QCoreApplication>
#include <QFileInfo>

#include "app/AppDelegate.h"
#include "config/BackendClient.h"
#include "monitor/LiveSession.h"

namespace lumapad {

void AppDelegate::chooseRepoFolder() {
    const QString workingDirectory = platform_.system().currentDirectory();
    const QString current = absoluteFolder(settings.repoPath(), workingDirectory);
    FolderChooserSpec spec;
    spec.title = QCoreApplication::translate("BackendFolder", "選擇後端資料夾");
    spec.startFolder = QFileInfo(current).isDir() ? current : platform_.system().homeDirectory();
    spec.acceptButton = QCoreApplication::translate("BackendFolder", "選擇");
    const std::optional<QString> chosen = platform_.dialogs().chooseFolder(spec);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    const QString folder = absoluteFolder(*chosen, workingDirectory);
    if (!folderHoldsBackend(folder)) {
        showResultWindow(
            QCoreApplication::translate("BackendFolder", "這不是後端資料夾"),
            QCoreApplication::translate(
                "BackendFolder",
                "%1 裡沒有 .venv/bin/activate。後端資料夾裡要有它的 Python 虛擬環境 .venv，"
                "以及裝在裡面的 lumapad-mac-client；請選擇後端儲存庫的資料夾。")
                .arg(folder),
            true);
        return;
    }
    // The client is looked for as the backend's commands will run it: in a login shell, after
    // the activation, on the worker like every command (a slow login profile cannot freeze the
    // menu).
    jobs.run<bool>(
        clientLookupCommandLine(folder), kClientLookupTimeout,
        [](const CommandResult& result) { return result.ok; },
        [this, folder](const bool& found) {
            if (!found) {
                showResultWindow(
                    QCoreApplication::translate("BackendFolder", "找不到 lumapad-mac-client"),
                    QCoreApplication::translate(
                        "BackendFolder",
                        "%1 的 .venv/bin 裡和 PATH 上都沒有 lumapad-mac-client（也沒有舊名 "
                        "tavrel-mac-client）。請先在這個資料夾的 .venv 裡安裝後端，再選擇一次。")
                        .arg(folder),
                    true);
                return;
            }
            useRepoFolder(folder);
        });
}

void AppDelegate::useRepoFolder(const QString& folder) {
    settings.chooseRepoPath(folder);
    monitor.backendMissing = false;
    QString body =
        QCoreApplication::translate("BackendFolder",
                                    "Lumapad 現在使用 %1 的後端；之後啟動時也會使用這個資料夾。")
            .arg(folder);
    bool failed = false;
    if (launchAtLogin.isLaunchAtLoginEnabled()) {
        // The entry names the folder it starts the program with: it must be this one now.
        const auto [ok, message] = launchAtLogin.setLaunchAtLoginEnabled(true);
        body += QStringLiteral("\n\n") +
                (ok ? QCoreApplication::translate("BackendFolder",
                                                  "開機自動啟動的項目也已改用這個資料夾。")
                    : message);
        failed = !ok;
    }
    // Nothing read from the old folder's backend stays: its runtimes, project and thread, and the
    // wait before the next live session request.
    monitor.forgetBackendReadings();
    if (settings.isAutoConnectEnabled()) {
        // As at a start: the first reconnect went to the folder without a backend, so this
        // one's backend is brought up now, then checked.
        reconnectServices(false);
    } else {
        monitor.presentAutoConnectDisabledState();
    }
    showResultWindow(QCoreApplication::translate("BackendFolder", "已選擇後端資料夾"), body,
                     failed);
}

}  // namespace lumapad
