#include "monitor/RuntimeDiagnostics.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "base/ShellText.h"
#include "base/TextRules.h"
#include "monitor/StatusMonitor.h"
#include "monitor/StatusRefresh.h"

namespace lumapad {

namespace {

QString uncheckedSummaryDetail() {
    return QCoreApplication::translate("RuntimeDiagnostics", "尚未檢查");
}

}  // namespace

// The first line that matches decides, whether it is OK or FAIL. The prefix includes the colon and
// space, so a longer label that merely starts with this one does not match. For "Codex CLI", the
// line "[OK] Codex CLI: 1.2.3（stable）" gives "OK 1.2.3".
std::optional<QString> diagnosticDetail(const QString& output, const QString& label) {
    const QString okPrefix = QStringLiteral("[OK] ") + label + QStringLiteral(": ");
    const QString failPrefix = QStringLiteral("[FAIL] ") + label + QStringLiteral(": ");
    for (const QString& rawLine : splitAtLineBreaks(output)) {
        const QString line = trimmedText(rawLine);
        if (line.startsWith(okPrefix)) {
            return QStringLiteral("OK ") + compactDiagnosticDetail(line.mid(okPrefix.size()));
        }
        if (line.startsWith(failPrefix)) {
            return QCoreApplication::translate("RuntimeDiagnostics", "需檢查 %1")
                .arg(compactDiagnosticDetail(line.mid(failPrefix.size())));
        }
    }
    return std::nullopt;
}

QString compactDiagnosticDetail(const QString& detail) {
    QString text = trimmedText(detail);
    // A detail that starts with the bracket becomes empty, so the caller's text is then only its
    // prefix.
    const qsizetype remark = text.indexOf(QChar(0xFF08));
    if (remark >= 0) {
        text = trimmedText(text.left(remark));
    }
    // "Fewer than 45" stays whole: the limit passed on is 44.
    return shortenGraphemes(text, 44, 41);
}

namespace {

// The backend's label of each runtime in its status output (never translated) and the row that
// shows it; the Codex App's row is the desktop's own answer (codexAppDetail).
struct RuntimeRow {
    const char16_t* label;
    QString StatusMonitor::*field;
    const char* line;
};
const RuntimeRow kRuntimeRows[] = {
    {u"Codex CLI", &StatusMonitor::codexVersionSummary,
     QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Codex：%1")},
    {u"Codex Remote Control", &StatusMonitor::codexRemoteControlSummary,
     QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Remote Control：%1")},
    {u"Codex App", &StatusMonitor::codexAppSummary,
     QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Codex App：%1")},
    {u"ChatGPT Remote Ready", &StatusMonitor::chatGPTRemoteSummary,
     QT_TRANSLATE_NOOP("RuntimeDiagnostics", "ChatGPT Remote：%1")},
};
constexpr std::size_t kCodexAppRow = 2;

}  // namespace

QString codexAppDetail(const std::optional<CodexApp>& app) {
    if (!app) {
        return QCoreApplication::translate("RuntimeDiagnostics", "需檢查 %1")
            .arg(QCoreApplication::translate("RuntimeDiagnostics", "未安裝"));
    }
    return QCoreApplication::translate("RuntimeDiagnostics", "OK 已安裝：%1")
        .arg(QFileInfo(app->path).fileName());
}

QString oldRuntimeReading(const QString& line) {
    // The mark stays whole: the line before it is shortened to leave it room in the menu's 80.
    const QString marked = QCoreApplication::translate("RuntimeDiagnostics", "%1（停止前）");
    const qsizetype room = 80 - graphemeCount(marked.arg(QString()));
    return marked.arg(menuLineText(line, room, room - 3));
}

void StatusMonitor::updateCodexRuntimeSummaries(const QString& output,
                                                const std::optional<CodexApp>& codexApp) {
    for (std::size_t i = 0; i < std::size(kRuntimeRows); ++i) {
        runtimeDetails[i] =
            i == kCodexAppRow ? std::optional(codexAppDetail(codexApp))
                              : diagnosticDetail(output, QString::fromUtf16(kRuntimeRows[i].label));
    }
    runtimeReadingsOld = false;
    composeRuntimeSummaries();
}

void StatusMonitor::resetRuntimeSummaries() {
    runtimeDetails = {};
    runtimeReadingsOld = false;
    composeRuntimeSummaries();
}

void StatusMonitor::markRuntimeReadingsOld() {
    runtimeReadingsOld = true;
    composeRuntimeSummaries();
}

void StatusMonitor::composeRuntimeSummaries() {
    for (std::size_t i = 0; i < std::size(kRuntimeRows); ++i) {
        const std::optional<QString>& detail = runtimeDetails[i];
        const QString line = QCoreApplication::translate("RuntimeDiagnostics", kRuntimeRows[i].line)
                                 .arg(detail ? *detail : uncheckedSummaryDetail());
        // The backend's readings are of the moment it answered; the Codex App's row is what this
        // desktop has, whatever the backend does.
        this->*kRuntimeRows[i].field =
            runtimeReadingsOld && detail && i != kCodexAppRow ? oldRuntimeReading(line) : line;
    }
}

namespace {

// A status command's result, and where the Codex App is: read on the worker, since the desktop
// entries may lie on a slow home folder.
struct StatusReading {
    CommandResult result;
    std::optional<CodexApp> codexApp;
};

}  // namespace

void StatusMonitor::showStatus() {
    services_.jobs.run<StatusReading>(
        settings_.backendCommandLine(QStringLiteral("status")), 12.0,
        [places = codexAppPlaces(services_.system)](const CommandResult& result) {
            return StatusReading{result, findCodexApp(places)};
        },
        [this](const StatusReading& reading) {
            updateCodexRuntimeSummaries(reading.result.output, reading.codexApp);
            refreshStatus(false);
            notices_.showResultWindow(QCoreApplication::translate("RuntimeDiagnostics", "目前狀態"),
                                      prettifyOutput(reading.result.output), !reading.result.ok);
        });
}

void StatusMonitor::showCodexRuntimeStatus() {
    services_.jobs.run<StatusReading>(
        settings_.backendCommandLine(QStringLiteral("status")), 12.0,
        [places = codexAppPlaces(services_.system)](const CommandResult& result) {
            return StatusReading{result, findCodexApp(places)};
        },
        [this](const StatusReading& reading) {
            updateCodexRuntimeSummaries(reading.result.output, reading.codexApp);
            hooks_.rebuildMenu(
                QCoreApplication::translate("RuntimeDiagnostics", "Codex 診斷已更新"),
                inferLampState(reading.result));
            // Always the informational style: this window reports versions, not health.
            notices_.showResultWindow(
                QCoreApplication::translate("RuntimeDiagnostics", "Codex 版本與 Remote Control"),
                prettifyOutput(reading.result.output), false);
        });
}

}  // namespace lumapad
