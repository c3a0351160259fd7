#include "monitor/StatusRefresh.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "app/AppDelegate.h"
#include "base/TextRules.h"
#include "monitor/BackendClient.h"

namespace lumapad {

namespace {
const double kRefreshInterval = 20.0;
}

ConnectionLampState inferLampState(const CommandResult& result) {
    static const QStringList runtimeLabels = {
        QStringLiteral("Codex CLI"), QStringLiteral("Codex Remote Control"),
        QStringLiteral("Codex App"), QStringLiteral("ChatGPT Remote Ready")};
    static const QStringList brokenMarkers = {QStringLiteral("無回應"), QStringLiteral("未載入"),
                                              QStringLiteral("[FAIL]")};
    // Judging line by line is the same as joining the kept lines and searching the whole: no
    // marker contains a line break, so none can span two lines.
    for (const QString& line : splitAtLineBreaks(result.output)) {
        const bool runtimeLine = std::any_of(runtimeLabels.begin(), runtimeLabels.end(),
                                             [&](const QString& l) { return line.contains(l); });
        if (runtimeLine) {
            continue;
        }
        if (std::any_of(brokenMarkers.begin(), brokenMarkers.end(),
                        [&](const QString& m) { return line.contains(m); })) {
            return ConnectionLampState::error;
        }
    }
    return result.ok ? ConnectionLampState::ok : ConnectionLampState::warning;
}

QString refreshStatusText(const CommandResult& result, ConnectionLampState lamp) {
    return result.ok ? menuLabel(lamp) : firstLine(result.output);
}

void AppDelegate::startPeriodicRefresh() {
    if (refreshTimer) {
        refreshTimer->invalidate();
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    refreshTimer = platform_.mainQueue().scheduleRepeatingTimer(kRefreshInterval, [weak] {
        auto self = weak.lock();
        if (!self || self->reconnectInProgress) {
            return;
        }
        if (self->isAutoConnectEnabled()) {
            self->refreshStatus(false);
        } else {
            self->presentAutoConnectDisabledState();
        }
    });
}

// triggerNotification is part of the operation's contract, but no caller asks for one: the
// network reaction posts its own notification.
void AppDelegate::refreshStatus(bool /*triggerNotification*/) {
    if (statusRefreshInProgress) {
        return;
    }
    statusRefreshInProgress = true;
    struct Outcome {
        CommandResult result;
        ConnectionLampState lamp;
        QString statusText;
    };
    runOnWorker<Outcome>(
        backendCommandLine(QStringLiteral("status")), 12.0,
        [repo = repoPath](const CommandResult& result) {
            const ConnectionLampState lamp = inferLampState(result);
            // Without a backend the shell's complaint ("cd: …: No such file or directory",
            // ".venv/bin/activate: No such file or directory") says nothing about the way out.
            const QString statusText = !result.ok && !folderHoldsBackend(repo)
                                           ? missingBackendText(repo)
                                           : refreshStatusText(result, lamp);
            return Outcome{result, lamp, statusText};
        },
        [](AppDelegate& self, const Outcome& outcome) {
            self.updateCodexRuntimeSummaries(outcome.result.output);
            if (outcome.result.ok) {
                self.syncSleepAssertionWithSettings();
            } else {
                // A failing backend lets the machine sleep even with keep-awake on.
                self.releaseSleepAssertion();
            }
            std::weak_ptr<AppDelegate> weak = self.weak_from_this();
            const ConnectionLampState lamp = outcome.lamp;
            const QString statusText = outcome.statusText;
            self.refreshLiveSessionSnapshot([weak, lamp, statusText] {
                auto delegate = weak.lock();
                if (!delegate) {
                    return;
                }
                delegate->reconnectInProgress = false;
                delegate->statusRefreshInProgress = false;
                delegate->showLamp(statusText, lamp);
                delegate->noteConnectionReading(lamp, statusText);
            });
        });
}

void AppDelegate::presentAutoConnectDisabledState() {
    releaseSleepAssertion();
    // The backend is off because the user said so: nothing to tell when it is seen down, and
    // after the switch comes on again a failure counts from the next green lamp.
    connectionWatch = ConnectionWatch::unarmed;
    currentProjectTitle = QCoreApplication::translate("StatusRefresh", "未同步");
    currentThreadName = QCoreApplication::translate("StatusRefresh", "尚未啟動");
    showLamp(QCoreApplication::translate("StatusRefresh", "已停用，不會啟動背景服務"),
             ConnectionLampState::warning);
}

}  // namespace lumapad
