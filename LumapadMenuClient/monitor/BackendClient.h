#pragma once

#include <QString>

namespace lumapad {

// The backend client's subcommand, with the legacy client as a fallback:
// "{ command -v lumapad-mac-client >/dev/null 2>&1 && lumapad-mac-client <words> ||
// tavrel-mac-client <words>; }". The words are inserted verbatim; callers pass only fixed words.
QString lumapadClientCommand(const QString& words);

// Whether `folder` holds a backend: the activation script of its virtual environment, which
// every backend command sources.
bool folderHoldsBackend(const QString& folder);

// The status line for a folder that holds no backend, in place of the shell's complaint about a
// missing "cd" target or activation script: what was tried, and how to point the program at
// the backend.
QString missingBackendText(const QString& folder);

}  // namespace lumapad
