#include "control/LaunchAgent.h"

#include <QStringList>

#include "ports/InstalledFiles.h"

namespace lumapad {

QString xmlEscape(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&')) {
            escaped += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            escaped += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString launchdPropertyList(const QString& label, const QString& executablePath) {
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
        QStringLiteral("<plist version=\"1.0\">"),
        QStringLiteral("<dict>"),
        QStringLiteral("  <key>Label</key>"),
        QStringLiteral("  <string>") + xmlEscape(label) + QStringLiteral("</string>"),
        QStringLiteral("  <key>ProgramArguments</key>"),
        QStringLiteral("  <array>"),
        QStringLiteral("    <string>") + xmlEscape(executablePath) + QStringLiteral("</string>"),
        QStringLiteral("  </array>"),
        QStringLiteral("  <key>RunAtLoad</key>"),
        QStringLiteral("  <true/>"),
        QStringLiteral("  <key>KeepAlive</key>"),
        QStringLiteral("  <false/>"),
        QStringLiteral("</dict>"),
        QStringLiteral("</plist>"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString desktopStringValue(const QString& text) {
    QString value;
    value.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                value += QStringLiteral("\\\\");
                break;
            case u'\n':
                value += QStringLiteral("\\n");
                break;
            case u'\t':
                value += QStringLiteral("\\t");
                break;
            case u'\r':
                value += QStringLiteral("\\r");
                break;
            default:
                value += c;
        }
    }
    return value;
}

QString desktopExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The value is a string first: its own escapes are undone before the quoting is read.
    return desktopStringValue(quoted);
}

QString xdgAutostartEntry(const QString& label, const QString& executablePath,
                          const std::optional<QString>& repoFolder) {
    QString exec = desktopExecArgument(executablePath);
    if (repoFolder) {
        exec = QStringLiteral("env ") +
               desktopExecArgument(QStringLiteral("LUMAPAD_REPO_PATH=") + *repoFolder) +
               QLatin1Char(' ') + exec;
    }
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.0"),
        // Localized the desktop entry's way, by key: the session's settings show the name in
        // the language of the session that reads the file, not of the one that wrote it.
        QStringLiteral("Name=Lumapad 菜單欄"),
        QStringLiteral("Name[en]=Lumapad Menu Client"),
        QStringLiteral("Comment=Lumapad mobile bridge tray (") + label + QLatin1Char(')'),
        QStringLiteral("TryExec=") + desktopStringValue(executablePath),
        QStringLiteral("Exec=") + exec,
        QStringLiteral("Icon=") + applicationIconName,
        QStringLiteral("Terminal=false"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString appBundlePathFrom(const QString& programFolder, const QString& executablePath,
                          const QString& repoPath) {
    if (programFolder.endsWith(QStringLiteral(".app"))) {
        return programFolder;
    }
    const qsizetype app = executablePath.lastIndexOf(QStringLiteral(".app"));
    if (app >= 0) {
        return executablePath.left(app + 4);
    }
    return repoPath + QStringLiteral("/dist/lumapad-menu-client");
}

}  // namespace lumapad
