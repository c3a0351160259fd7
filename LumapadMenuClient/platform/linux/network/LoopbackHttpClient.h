#pragma once

#include "ports/LocalService.h"
#include "process/RunningCalls.h"

namespace lumapad {

// The local service's requests over plain sockets: a non-blocking connection to 127.0.0.1, the
// owner of its server end from the kernel's socket tables (ProcNetConnections), then the request
// on that same connection, or nothing at all. A check of the listeners before connecting would
// leave a moment in which our service stops and another user's program binds the port; after
// the connection is made, its other end cannot change hands.
class LoopbackHttpClient final : public LocalService {
  public:
    LocalServiceReply get(std::uint16_t port, const QString& path, const QString& bearerToken,
                          double timeout) override;
    void endRunningRequests() override;

  private:
    RunningCalls running_;
};

}  // namespace lumapad
