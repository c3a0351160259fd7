#pragma once

#include <QString>

#include "feedback/ConnectionLampState.h"
#include "ports/CommandRunner.h"

namespace lumapad {

// The lamp for a status command's result. Runtime diagnostic lines (those naming "Codex CLI",
// "Codex Remote Control", "Codex App" or "ChatGPT Remote Ready") never colour it; any other line
// with "無回應", "未載入" or "[FAIL]" makes it red; otherwise a failed command is yellow and a
// successful one green.
ConnectionLampState inferLampState(const CommandResult& result);

// The menu's status text after a refresh: the lamp's label when the command succeeded, else the
// first line of its output.
QString refreshStatusText(const CommandResult& result, ConnectionLampState lamp);

}  // namespace lumapad
