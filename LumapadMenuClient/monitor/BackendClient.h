#pragma once

#include <QString>

namespace lumapad {

// The backend client's subcommand, with the legacy client as a fallback:
// "{ command -v lumapad-mac-client >/dev/null 2>&1 && lumapad-mac-client <words> ||
// tavrel-mac-client <words>; }". The words are inserted verbatim; callers pass only fixed words.
QString lumapadClientCommand(const QString& words);

}  // namespace lumapad
