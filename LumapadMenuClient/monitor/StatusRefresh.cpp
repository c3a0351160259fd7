#include "monitor/StatusRefresh.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "base/TextRules.h"
#include "config/BackendClient.h"
#include "monitor/StatusMonitor.h"

namespace lumapad {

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

// triggerNotification is part of the operation's contract, but no caller asks for one: the
// network reaction posts its own notification.
void StatusMonitor::refreshStatus(bool /*triggerNotification*/) {
    if (statusRefreshInProgress) {
        return;
    }
    statusRefreshInProgress = true;
    struct Outcome {
        CommandResult result;
        ConnectionLampState lamp;
        QString statusText;
        std::optional<CodexApp> codexApp;
        QString repo;  // the folder the command ran in
        bool backendMissing = false;
    };
    CommandRunner& runner = services_.runner;
    services_.jobs.run<Outcome>(
        settings_.backendCommandLine(QStringLiteral("status")), 12.0,
        [repo = settings_.repoPath(), places = codexAppPlaces(services_.system),
         &runner](const CommandResult& result) {
            Outcome outcome{result, inferLampState(result), QString(), findCodexApp(places), repo};
            // Without a backend the shell's complaint ("cd: …: No such file or directory",
            // ".venv/bin/activate: No such file or directory", "tavrel-mac-client: command not
            // found") says nothing about what is missing or the way out.
            if (!result.ok && !folderHoldsBackend(repo)) {
                outcome.statusText = missingBackendText(repo);
                outcome.backendMissing = true;
            } else if (clientIsMissing(runner, repo, result)) {
                outcome.statusText = missingClientText(repo);
                outcome.backendMissing = true;
            } else {
                outcome.statusText = refreshStatusText(result, outcome.lamp);
            }
            return outcome;
        },
        [this](const Outcome& outcome) {
            if (checkAgainIfTheFolderChanged(outcome.repo)) {
                return;
            }
            backendMissing = outcome.backendMissing;
            updateCodexRuntimeSummaries(outcome.result.output, outcome.codexApp);
            if (outcome.result.ok) {
                hooks_.keepAwakeFollows(true);
            } else {
                // A failing backend lets the machine sleep even with keep-awake on.
                hooks_.keepAwakeFollows(false);
            }
            const ConnectionLampState lamp = outcome.lamp;
            const QString statusText = outcome.statusText;
            refreshLiveSessionSnapshot([this, lamp, statusText, repo = outcome.repo] {
                if (checkAgainIfTheFolderChanged(repo)) {
                    return;
                }
                reconnectInProgress = false;
                statusRefreshInProgress = false;
                hooks_.showLamp(statusText, lamp);
                notices_.noteConnectionReading(
                    lamp, statusText,
                    settings_.isAutoConnectEnabled() && settings_.isConnectionNoticesEnabled());
            });
        });
}

bool StatusMonitor::checkAgainIfTheFolderChanged(const QString& checkedFolder) {
    if (checkedFolder == settings_.repoPath()) {
        return false;
    }
    // Another backend folder was chosen while this check ran (its own refresh was dropped as a
    // second one): the reading is of the old folder, and the new one is checked instead.
    statusRefreshInProgress = false;
    refreshStatus(false);
    return true;
}

void StatusMonitor::presentAutoConnectDisabledState() {
    hooks_.keepAwakeFollows(false);
    // The backend is off because the user said so: nothing to tell when it is seen down, and
    // after the switch comes on again a failure counts from the next green lamp.
    notices_.disarm();
    currentProjectTitle = QCoreApplication::translate("StatusRefresh", "未同步");
    currentThreadName = QCoreApplication::translate("StatusRefresh", "尚未啟動");
    markRuntimeReadingsOld();
    hooks_.showLamp(QCoreApplication::translate("StatusRefresh", "已停用，不會啟動背景服務"),
                    ConnectionLampState::warning);
}

}  // namespace lumapad
