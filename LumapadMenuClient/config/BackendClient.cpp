#include "config/BackendClient.h"

#include <QCoreApplication>
#include <QFileInfo>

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
               "BackendClient", "找不到後端，請選「選擇後端資料夾…」：%1 沒有 .venv/bin/activate")
        .arg(folder);
}

QString missingClientText(const QString& folder) {
    return QCoreApplication::translate("BackendClient",
                                       "找不到 lumapad-mac-client（.venv/bin 與 PATH 都沒有）：%1")
        .arg(folder);
}

QString backendCommandLineIn(const QString& folder, const QString& command) {
    // cd would read a (relative) folder that begins with a dash as an option: "--" ends them.
    const QString options = folder.startsWith(QLatin1Char('-')) ? QStringLiteral("-- ") : QString();
    return QStringLiteral("cd ") + options + shellEscape(folder) +
           QStringLiteral(" && source .venv/bin/activate && ") + command;
}

QString clientLookupCommandLine(const QString& folder) {
    return backendCommandLineIn(folder,
                                QStringLiteral("{ command -v lumapad-mac-client || command -v "
                                               "tavrel-mac-client; } >/dev/null 2>&1"));
}

bool clientIsMissing(CommandRunner& runner, const QString& folder, const CommandResult& status) {
    // The legacy name runs only when the current client is missing or failed; the shell's
    // complaint names it in every language. Then the shell itself is asked, after the same
    // activation, whether either name is a command there.
    return !status.ok && status.output.contains(QLatin1String("tavrel-mac-client")) &&
           !runner.run(clientLookupCommandLine(folder), kClientLookupTimeout).ok;
}

}  // namespace lumapad
