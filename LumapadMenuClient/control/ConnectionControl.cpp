#include "control/ConnectionControl.h"

#include "control/NetworkReaction.h"

namespace lumapad {

ConnectionControl::ConnectionControl(Services services, Settings& settings, Notices& notices,
                                     KeepAwake& keepAwake, StatusMonitor& monitor,
                                     ShowLamp showLamp)
    : pathMonitor(std::move(services.pathMonitor)),
      monitorQueue(std::move(services.monitorQueue)),
      lastPathDescription(unknownNetworkDescription()),
      jobs_(services.jobs),
      runner_(services.runner),
      system_(services.system),
      userJobManager_(services.userJobManager),
      settings_(settings),
      notices_(notices),
      keepAwake_(keepAwake),
      monitor_(monitor),
      showLamp_(std::move(showLamp)) {}

ConnectionControl::~ConnectionControl() {
    // The monitor stops first: its queue must not go while it can still post to it, and its
    // handler uses this object's fields.
    pathMonitor->cancel();
}

}  // namespace lumapad
