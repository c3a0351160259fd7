#include "monitor/BackendClient.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/AppDelegate.h"
#include "base/ShellText.h"

namespace lumapad {

QString lumapadClientCommand(const QString& words) {
    return QStringLiteral("{ command -v lumapad-mac-client >/dev/null 2>&1 && ") +
           QStringLiteral("lumapad-mac-client ") + words + QStringLiteral(" || ") +
           QStringLiteral("tavrel-mac-client ") + words + QStringLiteral("; }");
}

bool folderHoldsBackend(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("/.venv/bin/activate")).isFile();
}

QString missingBackendText(const QString& folder) {
    // The way out comes before the folder: the menu shortens a long line at its end.
    return QCoreApplication::translate(
               "BackendClient",
               "找不到後端（請把 LUMAPAD_REPO_PATH 設為後端資料夾）：%1 沒有 "
               ".venv/bin/activate")
        .arg(folder);
}

QString AppDelegate::backendCommandLine(const QString& subcommand) const {
    // cd would read a (relative) folder that begins with a dash as an option: "--" ends them.
    const QString options =
        repoPath.startsWith(QLatin1Char('-')) ? QStringLiteral("-- ") : QString();
    return QStringLiteral("cd ") + options + shellEscape(repoPath) +
           QStringLiteral(" && source .venv/bin/activate && ") + lumapadClientCommand(subcommand);
}

CommandResult AppDelegate::runShellCommand(const QString& command, double timeout,
                                           const ExtraEnvironment& extraEnvironment) {
    return platform_.commandRunner().run(command, timeout, extraEnvironment);
}

}  // namespace lumapad
