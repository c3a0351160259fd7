/*
 * Turns the text printed by the backend's "status" command into four one-line summaries and shows
 * the same output in a window. updateCodexRuntimeSummaries looks up each label with
 * diagnosticDetail, which shortens what it finds through compactDiagnosticDetail, and stores the
 * results in AppDelegate fields. Both show methods run the command through runOnWorker and update
 * those fields first in their callbacks, before the menu or window is touched.
 */
#include "monitor/RuntimeDiagnostics.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "base/ShellText.h"
#include "base/TextRules.h"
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

void AppDelegate::updateCodexRuntimeSummaries(const QString& output) {
    // The label is the backend's own word in its output and is never translated; the line
    // shown is ours.
    struct Row {
        const char16_t* label;
        QString AppDelegate::*field;
        // QT_TRANSLATE_NOOP only marks the text for extraction. The static table keeps the source
        // text, and the loop below translates it on every call.
        const char* line;
    };
    static const Row rows[] = {
        {u"Codex CLI", &AppDelegate::codexVersionSummary,
         QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Codex：%1")},
        {u"Codex Remote Control", &AppDelegate::codexRemoteControlSummary,
         QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Remote Control：%1")},
        {u"Codex App", &AppDelegate::codexAppSummary,
         QT_TRANSLATE_NOOP("RuntimeDiagnostics", "Codex App：%1")},
        {u"ChatGPT Remote Ready", &AppDelegate::chatGPTRemoteSummary,
         QT_TRANSLATE_NOOP("RuntimeDiagnostics", "ChatGPT Remote：%1")},
    };
    // Every field is rewritten on each call: a label absent from the output goes back to the
    // unchecked text instead of keeping an older result.
    for (const Row& row : rows) {
        const std::optional<QString> detail =
            diagnosticDetail(output, QString::fromUtf16(row.label));
        this->*row.field = QCoreApplication::translate("RuntimeDiagnostics", row.line)
                               .arg(detail ? *detail : uncheckedSummaryDetail());
    }
}

void AppDelegate::showStatus() {
    runOnWorker(backendCommandLine(QStringLiteral("status")), 12.0,
                [](AppDelegate& self, const CommandResult& result) {
                    self.updateCodexRuntimeSummaries(result.output);
                    // This starts a status run of its own, unless one is already in progress; the
                    // lamp follows that run, not the result shown here.
                    self.refreshStatus(false);
                    self.showResultWindow(
                        QCoreApplication::translate("RuntimeDiagnostics", "目前狀態"),
                        prettifyOutput(result.output), !result.ok);
                });
}

void AppDelegate::showCodexRuntimeStatus() {
    runOnWorker(
        backendCommandLine(QStringLiteral("status")), 12.0,
        [](AppDelegate& self, const CommandResult& result) {
            // No second run here: the lamp comes from this same result. inferLampState skips lines
            // naming the four labels, so a "[FAIL] Codex App: " line alone does not turn it red.
            self.updateCodexRuntimeSummaries(result.output);
            self.rebuildMenu(QCoreApplication::translate("RuntimeDiagnostics", "Codex 診斷已更新"),
                             inferLampState(result), 0);
            // Always the informational style: this window reports versions, not health.
            self.showResultWindow(
                QCoreApplication::translate("RuntimeDiagnostics", "Codex 版本與 Remote Control"),
                prettifyOutput(result.output), false);
        });
}

}  // namespace lumapad
