#pragma once

#include <QString>

#include "ports/PathMonitor.h"

namespace lumapad {

// The network's description until the first reading replaces it.
QString unknownNetworkDescription();

// The one-line description of a network path: not satisfied first, then the first of Wi-Fi,
// wired Ethernet and cellular that the path uses, else a plain "connected".
QString describePath(const NetworkPath& path);

}  // namespace lumapad
