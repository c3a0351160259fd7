#pragma once

#include <QString>

#include "ports/Platform.h"

namespace lumapad {

// The script that takes the whole backend down: its six per-user jobs (current and legacy
// labels) through `manager`, then the leftover service, bridge and tunnel processes of user
// `uid` and the sockets of `uid` listening on TCP ports 8765 and 8766. Every line ends in
// "|| true", so the script succeeds when nothing runs.
QString backendServiceStopScript(unsigned uid, UserJobManager manager);

// The stop script reaches bash through this variable, and the command line only evaluates it.
// Linux's pkill -f matches every process whose arguments contain the pattern, except itself: a
// bash that had the script as its argument would match its own first pkill line and be killed
// before the later lines ran.
extern const QString kStopScriptVariable;
QString stopScriptLauncher();

}  // namespace lumapad
