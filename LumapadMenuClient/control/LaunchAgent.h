#pragma once

#include <QString>
#include <optional>

namespace lumapad {

// "&", "<" and ">" as XML character references.
QString xmlEscape(const QString& text);

// The launchd property list that starts `executablePath` once at login (RunAtLoad true,
// KeepAlive false), with exactly one program argument.
QString launchdPropertyList(const QString& label, const QString& executablePath);

// A Desktop Entry string value: backslash, line breaks and tab escaped.
QString desktopStringValue(const QString& text);

// One Exec argument quoted by the Desktop Entry rules: in double quotes, with '"', '`', '$' and
// '\' escaped, '%' doubled, then the string-value escapes applied, so any path, also with
// blanks, quotes or '%', comes back exactly.
QString desktopExecArgument(const QString& argument);

// The XDG autostart entry that starts `executablePath` once at login, with no arguments; with
// `repoFolder` through env(1) with LUMAPAD_REPO_PATH set to it, since a login session gives the
// program neither the variable nor a working folder to find the backend in. TryExec names the
// program, so the entry is skipped once the program is gone.
QString xdgAutostartEntry(const QString& label, const QString& executablePath,
                          const std::optional<QString>& repoFolder = std::nullopt);

// The executable's application folder: `programFolder` when it ends in ".app", else the executable
// path cut just after its last ".app" (the application folder of older versions, which a
// start-at-login entry of theirs may still start), else the repository's application folder.
QString appBundlePathFrom(const QString& programFolder, const QString& executablePath,
                          const QString& repoPath);

}  // namespace lumapad
