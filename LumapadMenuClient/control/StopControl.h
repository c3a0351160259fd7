#pragma once

#include <QString>

namespace lumapad {

// The script that takes the whole backend down: its six per-user jobs (current and legacy
// labels) for user `uid`, leftover service, bridge and tunnel processes, and whatever listens on
// TCP ports 8765 and 8766. Every line ends in "|| true", so the script succeeds when nothing runs.
QString backendServiceStopScript(unsigned uid);

}  // namespace lumapad
