#pragma once

// The machine's network path.

#include <functional>

#include "ports/Queues.h"

namespace lumapad {

// What one network path update tells.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::unsatisfied;
    bool usesWifi = false;
    bool usesWiredEthernet = false;
    bool usesCellular = false;
    bool operator==(const NetworkPath&) const = default;
};

class PathMonitor {
  public:
    virtual ~PathMonitor() = default;
    virtual void setUpdateHandler(std::function<void(const NetworkPath&)> handler) = 0;
    // Delivers one update at once, then one per change, in order, on `queue`.
    virtual void start(WorkQueue& queue) = 0;
    virtual void cancel() = 0;
};

}  // namespace lumapad
