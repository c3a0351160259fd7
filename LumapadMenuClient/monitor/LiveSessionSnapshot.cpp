#include <QCoreApplication>
#include "config/EnvStore.h"
#include "monitor/LiveSession.h"
#include "monitor/StatusMonitor.h"

namespace lumapad {

namespace {
// The service is asked at most once per this many seconds, counted from the end of the last
// request, so most 20-second refreshes reuse the stored values.
const double kLiveSessionSpacing = 45.0;

// What the worker found: no token in .env, or the two texts to show.
struct LiveSessionOutcome {
    bool tokenMissing = false;
    std::pair<QString, QString> texts;
};

// The request, on the worker queue. The token is read here rather than on the main thread at
// every refresh: a .env on a hung network mount must not freeze the menu. The service goes
// unasked when something else answers at its port: any user may listen there while it is down,
// and the token must reach only the program's own user (LocalService checks the connection).
LiveSessionOutcome askLiveSession(const QString& envPath, LocalService& service) {
    const std::optional<QString> token = envValueIn(readEnvText(envPath), EnvKeys::macServiceToken);
    if (!token) {
        return {true, {}};
    }
    return {false, readLiveSessionAnswer(service.get(kLocalServicePort, kLiveSessionPath, *token,
                                                     kLiveSessionRequestTimeout))};
}

}  // namespace

void StatusMonitor::refreshLiveSessionSnapshot(std::function<void()> completion) {
    if (liveSessionRefreshInProgress ||
        (lastLiveSessionRefreshAt &&
         services_.clock.now() - *lastLiveSessionRefreshAt < kLiveSessionSpacing)) {
        if (completion) {
            completion();
        }
        return;
    }
    liveSessionRefreshInProgress = true;
    // The job carries values and the platform's thread-safe parts only; the fields are set back
    // on the main queue.
    LocalService& service = services_.localService;
    const QString envPath = settings_.envPath();
    services_.jobs.runWork<LiveSessionOutcome>(
        [&service, envPath] { return askLiveSession(envPath, service); },
        [this, completion = std::move(completion)](const LiveSessionOutcome& outcome) {
            liveSessionRefreshInProgress = false;
            if (outcome.tokenMissing) {
                // Not a request: the spacing does not start, and the next refresh looks again.
                currentProjectTitle = QCoreApplication::translate("LiveSessionSnapshot", "未配置");
                currentThreadName = QCoreApplication::translate("LiveSessionSnapshot", "未配置");
            } else {
                lastLiveSessionRefreshAt = services_.clock.now();
                currentProjectTitle = outcome.texts.first;
                currentThreadName = outcome.texts.second;
            }
            if (completion) {
                completion();
            }
        });
}

}  // namespace lumapad
