#pragma once

#include <QString>

namespace lumapad {

// "&", "<" and ">" as XML character references.
QString xmlEscape(const QString& text);

// The launchd property list that starts `executablePath` once at login (RunAtLoad true,
// KeepAlive false), with exactly one program argument.
QString launchdPropertyList(const QString& label, const QString& executablePath);

// One Exec argument quoted by the Desktop Entry rules: in double quotes, with '"', '`', '$' and
// '\' escaped, '%' doubled, then the string-value escapes (backslash, line breaks, tab) applied,
// so any path, also with blanks, quotes or '%', comes back exactly.
QString desktopExecArgument(const QString& argument);

// The XDG autostart entry that starts `executablePath` once at login, with no arguments.
QString xdgAutostartEntry(const QString& label, const QString& executablePath);

// The executable's bundle: `bundlePath` when it ends in ".app", else the executable path cut just
// after its last ".app", else the repository's build location.
QString appBundlePathFrom(const QString& bundlePath, const QString& executablePath,
                          const QString& repoPath);

}  // namespace lumapad
