#include "monitor/RuntimeDiagnostics.h"

#include "app/AppDelegate.h"
#include "base/TextRules.h"
#include "base/ShellText.h"
#include "monitor/StatusRefresh.h"

namespace lumapad {

std::optional<QString> diagnosticDetail(const QString& output, const QString& label) {
    const QString okPrefix = QStringLiteral("[OK] ") + label + QStringLiteral(": ");
    const QString failPrefix = QStringLiteral("[FAIL] ") + label + QStringLiteral(": ");
    for (const QString& rawLine : splitAtLineBreaks(output)) {
        const QString line = trimmedText(rawLine);
        if (line.startsWith(okPrefix)) {
            return QStringLiteral("OK ") + compactDiagnosticDetail(line.mid(okPrefix.size()));
        }
        if (line.startsWith(failPrefix)) {
            return QStringLiteral("需檢查 ") + compactDiagnosticDetail(line.mid(failPrefix.size()));
        }
    }
    return std::nullopt;
}

QString compactDiagnosticDetail(const QString& detail) {
    QString text = trimmedText(detail);
    const qsizetype remark = text.indexOf(QChar(0xFF08));
    if (remark >= 0) {
        text = trimmedText(text.left(remark));
    }
    // "Fewer than 45" stays whole: the limit passed on is 44.
    return shortenGraphemes(text, 44, 41);
}

void AppDelegate::updateCodexRuntimeSummaries(const QString& output) {
    struct Row {
        const char16_t* label;
        QString AppDelegate::*field;
        const char16_t* prefix;
        const char16_t* unchecked;
    };
    static const Row rows[] = {
        {u"Codex CLI", &AppDelegate::codexVersionSummary, u"Codex：", u"Codex：尚未檢查"},
        {u"Codex Remote Control", &AppDelegate::codexRemoteControlSummary, u"Remote Control：",
         u"Remote Control：尚未檢查"},
        {u"Codex App", &AppDelegate::codexAppSummary, u"Codex App：", u"Codex App：尚未檢查"},
        {u"ChatGPT Remote Ready", &AppDelegate::chatGPTRemoteSummary, u"ChatGPT Remote：",
         u"ChatGPT Remote：尚未檢查"},
    };
    for (const Row& row : rows) {
        const std::optional<QString> detail =
            diagnosticDetail(output, QString::fromUtf16(row.label));
        this->*row.field =
            detail ? QString::fromUtf16(row.prefix) + *detail : QString::fromUtf16(row.unchecked);
    }
}

void AppDelegate::showStatus() {
    runOnWorker(backendCommandLine(QStringLiteral("status")), 12.0,
                [](AppDelegate& self, const CommandResult& result) {
                    self.updateCodexRuntimeSummaries(result.output);
                    self.refreshStatus(false);
                    self.showResultWindow(QStringLiteral("目前狀態"), prettifyOutput(result.output),
                                          !result.ok);
                });
}

void AppDelegate::showCodexRuntimeStatus() {
    runOnWorker(backendCommandLine(QStringLiteral("status")), 12.0,
                [](AppDelegate& self, const CommandResult& result) {
                    self.updateCodexRuntimeSummaries(result.output);
                    self.rebuildMenu(QStringLiteral("Codex 診斷已更新"), inferLampState(result), 0);
                    // Always the informational style: this window reports versions, not health.
                    self.showResultWindow(QStringLiteral("Codex 版本與 Remote Control"),
                                          prettifyOutput(result.output), false);
                });
}

}  // namespace lumapad
