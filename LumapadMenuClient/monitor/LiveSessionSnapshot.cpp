#include "app/AppDelegate.h"
#include "monitor/LiveSession.h"

namespace lumapad {

namespace {
// The service is asked at most once per this many seconds, counted from the end of the last
// request, so most 20-second refreshes reuse the stored values.
const double kLiveSessionSpacing = 45.0;
}  // namespace

void AppDelegate::refreshLiveSessionSnapshot(std::function<void()> completion) {
    auto finish = [&completion] {
        if (completion) {
            completion();
        }
    };
    if (liveSessionRefreshInProgress) {
        return finish();
    }
    if (lastLiveSessionRefreshAt &&
        platform_.clock().now() - *lastLiveSessionRefreshAt < kLiveSessionSpacing) {
        return finish();
    }
    const std::optional<QString> token = loadEnvValue(EnvKeys::macServiceToken);
    if (!token) {
        currentProjectTitle = QStringLiteral("未配置");
        currentThreadName = QStringLiteral("未配置");
        return finish();
    }
    liveSessionRefreshInProgress = true;
    // The token travels in this one child's environment, never on a command line.
    using Answer = std::pair<QString, QString>;
    runOnWorker<Answer>(
        liveSessionCommand(), 12.0, readLiveSessionAnswer,
        [completion = std::move(completion)](AppDelegate& self, const Answer& answer) {
            self.liveSessionRefreshInProgress = false;
            self.lastLiveSessionRefreshAt = self.platform_.clock().now();
            self.currentProjectTitle = answer.first;
            self.currentThreadName = answer.second;
            if (completion) {
                completion();
            }
        },
        {{kLiveSessionTokenVariable, *token}});
}

}  // namespace lumapad
