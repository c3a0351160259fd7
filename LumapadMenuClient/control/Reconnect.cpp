#include <QCoreApplication>
#include "app/AppDelegate.h"
#include "base/ShellText.h"

namespace lumapad {

namespace {
// Time for the backend's services to settle after its refresh before the status is checked.
const double kReconnectSettleDelay = 1.2;
}  // namespace

void AppDelegate::reconnectServices(bool showWindow, const QString& title,
                                    const std::optional<QString>& extraContent) {
    // Queued even on the main thread, so the reconnecting state shows after the caller returns.
    jobs.onMain([this]() {
        monitor.reconnectInProgress = true;
        keepAwake.syncWithSettings();
        showLamp(QCoreApplication::translate("Reconnect", "正在重新連線…"),
                 ConnectionLampState::warning);
    });
    jobs.run(backendCommandLine(QStringLiteral("refresh")), 12.0,
             [this, showWindow, title, extraContent](const CommandResult& result) {
                 jobs.onMainAfter(kReconnectSettleDelay,
                                  [this, showWindow, title, extraContent, result]() {
                                      refreshStatus(false);
                                      if (showWindow) {
                                          QString body = prettifyOutput(result.output);
                                          if (extraContent) {
                                              body += QStringLiteral("\n\n") + *extraContent;
                                          }
                                          showResultWindow(title, body, !result.ok);
                                      }
                                  });
             });
}

void AppDelegate::refreshNow() {
    settings.setAutoConnectEnabled(true);
    reconnectServices(true);
}

}  // namespace lumapad
