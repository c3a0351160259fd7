#pragma once

#include <atomic>
#include <list>
#include <mutex>

#include "ports/LocalService.h"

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

    // One request in progress, from its entry to its return.
    struct Active {
        std::atomic<bool> ended = false;  // endRunningRequests() came
        int wakeFd = -1;                  // an eventfd the request's poll watches
    };

  private:
    std::mutex mutex_;
    std::list<Active> active_;
};

}  // namespace lumapad
