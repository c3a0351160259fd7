#include <QCoreApplication>
#include "base/ShellText.h"
#include "control/ConnectionControl.h"

namespace lumapad {

namespace {
// Time for the backend's services to settle after its refresh before the status is checked.
const double kReconnectSettleDelay = 1.2;
}  // namespace

void ConnectionControl::reconnectServices(bool showWindow, const QString& title,
                                          const std::optional<QString>& extraContent) {
    // Queued even on the main thread, so the reconnecting state shows after the caller returns.
    jobs_.onMain([this]() {
        monitor_.reconnectInProgress = true;
        keepAwake_.syncWithSettings();
        showLamp_(QCoreApplication::translate("Reconnect", "正在重新連線…"),
                  ConnectionLampState::warning);
    });
    jobs_.run(settings_.backendCommandLine(QStringLiteral("refresh")), 12.0,
              [this, showWindow, title, extraContent](const CommandResult& result) {
                  jobs_.onMainAfter(kReconnectSettleDelay,
                                    [this, showWindow, title, extraContent, result]() {
                                        monitor_.refreshStatus(false);
                                        if (showWindow) {
                                            QString body = prettifyOutput(result.output);
                                            if (extraContent) {
                                                body += QStringLiteral("\n\n") + *extraContent;
                                            }
                                            notices_.showResultWindow(title, body, !result.ok);
                                        }
                                    });
              });
}

void ConnectionControl::refreshNow() {
    settings_.setAutoConnectEnabled(true);
    reconnectServices(true);
}

}  // namespace lumapad
