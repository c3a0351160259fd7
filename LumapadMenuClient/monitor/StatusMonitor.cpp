#include "monitor/StatusMonitor.h"

#include "monitor/LiveSession.h"

namespace lumapad {

namespace {
const double kRefreshInterval = 20.0;
}

StatusMonitor::StatusMonitor(Services services, Settings& settings, Notices& notices, Hooks hooks)
    : currentProjectTitle(noProjectTitle()),
      currentThreadName(noThreadName()),
      services_(services),
      settings_(settings),
      notices_(notices),
      hooks_(std::move(hooks)) {
    // No output yet: every summary reads "not checked yet".
    resetRuntimeSummaries();
}

StatusMonitor::~StatusMonitor() {
    stopPeriodicRefresh();
}

void StatusMonitor::startPeriodicRefresh() {
    stopPeriodicRefresh();
    // The timer goes with the monitor (a tick already queued does not run after invalidate), so
    // a tick always finds it.
    refreshTimer_ = services_.main.scheduleRepeatingTimer(kRefreshInterval, [this] {
        if (reconnectInProgress) {
            return;
        }
        if (settings_.isAutoConnectEnabled()) {
            refreshStatus(false);
        } else {
            presentAutoConnectDisabledState();
        }
    });
}

void StatusMonitor::stopPeriodicRefresh() {
    if (refreshTimer_) {
        refreshTimer_->invalidate();
    }
}

void StatusMonitor::forgetBackendReadings() {
    resetRuntimeSummaries();
    currentProjectTitle = noProjectTitle();
    currentThreadName = noThreadName();
    lastLiveSessionRefreshAt.reset();
}

}  // namespace lumapad
