#pragma once

#include <QString>

#include "ports/CommandRunner.h"

namespace lumapad {

// The backend client's subcommand, with the legacy client as a fallback:
// "{ command -v lumapad-mac-client >/dev/null 2>&1 && lumapad-mac-client <words> ||
// tavrel-mac-client <words>; }". The words are inserted verbatim; callers pass only fixed words.
QString lumapadClientCommand(const QString& words);

// Whether `folder` holds a backend: the activation script of its virtual environment, which
// every backend command sources.
bool folderHoldsBackend(const QString& folder);

// The status line for a folder that holds no backend, in place of the shell's complaint about a
// missing "cd" target or activation script: how to point the program at the backend, then the
// folder tried, so that the menu's 80 characters keep the way out.
QString missingBackendText(const QString& folder);

// The status line when neither client name is a command after the activation, in place of the
// shell's complaint about the legacy name: what is missing, where it was looked for.
QString missingClientText(const QString& folder);

// "cd <folder> && source .venv/bin/activate && <command>", the folder quoted for the shell.
QString backendCommandLineIn(const QString& folder, const QString& command);

// Succeeds when the client, current or legacy, is a command in `folder`'s activated login shell.
QString clientLookupCommandLine(const QString& folder);
inline constexpr double kClientLookupTimeout = 5.0;

// Whether a failed status command failed because the client is missing in `folder`: the legacy
// name ran and the lookup (run here, on the caller's thread) finds neither name.
bool clientIsMissing(CommandRunner& runner, const QString& folder, const CommandResult& status);

}  // namespace lumapad
