#include "control/StopControl.h"

#include <QStringList>

#include "app/AppDelegate.h"
#include "base/ShellText.h"

namespace lumapad {

namespace {
const double kStopTimeout = 8.0;
}

const QString kStopScriptVariable = QStringLiteral("LUMAPAD_BACKEND_STOP_SCRIPT");

QString stopScriptLauncher() {
    return QStringLiteral("eval \"$") + kStopScriptVariable + u'"';
}

QString backendServiceStopScript(unsigned uid) {
    const QString user = QString::number(uid);
    QStringList lines;
    for (const char* job :
         {"com.lumapad.mac-service", "com.lumapad.mac-tunnel", "com.lumapad.desktop-bridge",
          "com.tavrel.mac-service", "com.tavrel.mac-tunnel", "com.tavrel.desktop-bridge"}) {
        lines.append(QStringLiteral("launchctl bootout gui/") + user + QLatin1Char('/') +
                     QLatin1String(job) + QStringLiteral(" || true"));
    }
    lines.append(QStringLiteral("pkill -f 'lumapad-mac-service' || true"));
    lines.append(QStringLiteral("pkill -f 'lumapad-desktop-bridge' || true"));
    lines.append(QStringLiteral("pkill -f 'tavrel-mac-service' || true"));
    lines.append(QStringLiteral("pkill -f 'tavrel-desktop-bridge' || true"));
    lines.append(QStringLiteral("pkill -f '127.0.0.1:18765:127.0.0.1:8765' || true"));
    lines.append(QStringLiteral("lsof -ti tcp:8765 | xargs kill -9 2>/dev/null || true"));
    lines.append(QStringLiteral("lsof -ti tcp:8766 | xargs kill -9 2>/dev/null || true"));
    return lines.join(QLatin1Char('\n'));
}

QString AppDelegate::backendServiceStopCommand() const {
    return backendServiceStopScript(platform_.system().userId());
}

void AppDelegate::stopBackendServicesSynchronously() {
    runShellCommand(stopScriptLauncher(), kStopTimeout,
                    {{kStopScriptVariable, backendServiceStopCommand()}});
}

void AppDelegate::stopConnection() {
    runOnWorker(stopScriptLauncher(), kStopTimeout,
                [](AppDelegate& self, const CommandResult& result) {
                    self.setAutoConnectEnabled(false);
                    self.reconnectInProgress = false;
                    self.connectionWatch = ConnectionWatch::unarmed;
                    self.releaseSleepAssertion();
                    self.currentProjectTitle = QStringLiteral("未同步");
                    self.currentThreadName = QStringLiteral("尚未啟動");
                    self.showLamp(QStringLiteral("已手動關停，背景服務已停止"),
                                  ConnectionLampState::error);
                    // The script's messages about jobs that were not loaded are shown as they
                    // are; the stop is reported, not judged.
                    self.showResultWindow(
                        QStringLiteral("手動關停連線"),
                        prettifyOutput(result.output) + QStringLiteral("\n\n已同步關閉自動連線。"),
                        false);
                },
                {{kStopScriptVariable, backendServiceStopCommand()}});
}

void AppDelegate::toggleAutoConnect() {
    const bool enabled = !isAutoConnectEnabled();
    setAutoConnectEnabled(enabled);
    if (enabled) {
        reconnectServices(false);
        showResultWindow(
            QStringLiteral("已開啟自動連線"),
            QStringLiteral(
                "之後換 Wi\u2011Fi、熱點或網路路徑時，Lumapad 會自動重新檢查並嘗試恢復連線。"),
            false);
        return;
    }
    runOnWorker(stopScriptLauncher(), kStopTimeout, CommandCompletion{},
                {{kStopScriptVariable, backendServiceStopCommand()}});
    presentAutoConnectDisabledState();
    showResultWindow(
        QStringLiteral("已關閉自動連線"),
        QStringLiteral("已停止本地服務、桌面橋接與反向隧道；之後換網時也不會自動重連。"), false);
}

}  // namespace lumapad
