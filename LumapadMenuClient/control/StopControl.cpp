#include "control/StopControl.h"

#include <QCoreApplication>
#include <QStringList>

#include "base/ShellText.h"
#include "control/ConnectionControl.h"

namespace lumapad {

namespace {

const double kStopTimeout = 8.0;

QString userJobStopLine(UserJobManager manager, const QString& user, const QString& label) {
    if (manager == UserJobManager::launchd) {
        return QStringLiteral("launchctl bootout gui/") + user + QLatin1Char('/') + label +
               QStringLiteral(" || true");
    }
    // systemd user units carry the same labels. Only where a user manager answers: in a
    // container or a session started without systemd the probe fails quietly (its "Failed to
    // connect to bus", or bash's "command not found", goes to /dev/null) and the line says
    // nothing. A unit that is not loaded still says so.
    // --no-block: a stop waits for the unit's TimeoutStopSec (90 s by default), far past the
    // script's 8 s; the stop is queued, and the lines below end what is left.
    return QStringLiteral(
               "systemctl --user show-environment >/dev/null 2>&1 && "
               "systemctl --user stop --no-block ") +
           label + QStringLiteral(".service || true");
}

}  // namespace

const QString kStopScriptVariable = QStringLiteral("LUMAPAD_BACKEND_STOP_SCRIPT");

QString stopScriptLauncher() {
    return QStringLiteral("eval \"$") + kStopScriptVariable + u'"';
}

QString backendServiceStopScript(unsigned uid, UserJobManager manager) {
    const QString user = QString::number(uid);
    QStringList lines;
    for (const char* job :
         {"com.lumapad.mac-service", "com.lumapad.mac-tunnel", "com.lumapad.desktop-bridge",
          "com.tavrel.mac-service", "com.tavrel.mac-tunnel", "com.tavrel.desktop-bridge"}) {
        lines.append(userJobStopLine(manager, user, QLatin1String(job)));
    }
    // Our own user's processes only: run as root (a system-wide session, a test) the patterns
    // and ports would reach every user's. A pattern still matches any process of ours whose
    // arguments name it.
    for (const char* pattern :
         {"lumapad-mac-service", "lumapad-desktop-bridge", "tavrel-mac-service",
          "tavrel-desktop-bridge", "127.0.0.1:18765:127.0.0.1:8765"}) {
        lines.append(QStringLiteral("pkill -u ") + user + QStringLiteral(" -f '") +
                     QLatin1String(pattern) + QStringLiteral("' || true"));
    }
    // Only the listening sockets: a browser tab, a curl or an SSH forward connected to the
    // service is a client of the backend, not part of it.
    for (const char* port : {"8765", "8766"}) {
        lines.append(QStringLiteral("lsof -a -u ") + user + QStringLiteral(" -iTCP:") +
                     QLatin1String(port) +
                     QStringLiteral(" -sTCP:LISTEN -t | xargs kill -9 2>/dev/null || true"));
    }
    return lines.join(QLatin1Char('\n'));
}

QString ConnectionControl::backendServiceStopCommand() const {
    return backendServiceStopScript(system_.userId(), userJobManager_);
}

void ConnectionControl::stopBackendServicesSynchronously() {
    runner_.run(stopScriptLauncher(), kStopTimeout,
                {{kStopScriptVariable, backendServiceStopCommand()}});
}

void ConnectionControl::stopConnection() {
    jobs_.run(
        stopScriptLauncher(), kStopTimeout,
        [this](const CommandResult& result) {
            settings_.setAutoConnectEnabled(false);
            monitor_.reconnectInProgress = false;
            notices_.disarm();
            keepAwake_.release();
            monitor_.currentProjectTitle = QCoreApplication::translate("StopControl", "未同步");
            monitor_.currentThreadName = QCoreApplication::translate("StopControl", "尚未啟動");
            monitor_.markRuntimeReadingsOld();
            showLamp_(QCoreApplication::translate("StopControl", "已手動關停，背景服務已停止"),
                      ConnectionLampState::error);
            // The script's messages about jobs that were not loaded are shown as they
            // are; the stop is reported, not judged.
            notices_.showResultWindow(
                QCoreApplication::translate("StopControl", "手動關停連線"),
                prettifyOutput(result.output) + QStringLiteral("\n\n") +
                    QCoreApplication::translate("StopControl", "已同步關閉自動連線。"),
                false);
        },
        {{kStopScriptVariable, backendServiceStopCommand()}});
}

void ConnectionControl::toggleAutoConnect() {
    const bool enabled = !settings_.isAutoConnectEnabled();
    settings_.setAutoConnectEnabled(enabled);
    if (enabled) {
        reconnectServices(false);
        notices_.showResultWindow(
            QCoreApplication::translate("StopControl", "已開啟自動連線"),
            QCoreApplication::translate(
                "StopControl",
                "之後換 Wi‑Fi、熱點或網路路徑時，Lumapad 會自動重新檢查並嘗試恢復連線。"),
            false);
        return;
    }
    jobs_.run(stopScriptLauncher(), kStopTimeout, BackendJobs::CommandCompletion{},
              {{kStopScriptVariable, backendServiceStopCommand()}});
    monitor_.presentAutoConnectDisabledState();
    notices_.showResultWindow(
        QCoreApplication::translate("StopControl", "已關閉自動連線"),
        QCoreApplication::translate(
            "StopControl", "已停止本地服務、桌面橋接與反向隧道；之後換網時也不會自動重連。"),
        false);
}

}  // namespace lumapad
