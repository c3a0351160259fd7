// One simulated day on virtual time: 4,320 timer ticks, a network change every ten minutes and
// a reconnect every hour. The flags always come back to idle, one timer stays alive, and no
// refresh is lost or doubled.
#include <QtTest>

#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

class SoakTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aSimulatedDay() {
        if (Scenario::threaded()) {
            // The commands' virtual durations need the worker on this thread.
            QSKIP("runs with the queues on the test's thread");
        }
        Scenario s;
        s.writeEnv("LUMAPAD_MAC_SERVICE_TOKEN=t\n");
        s.answerStatus(true, QStringLiteral("[OK] Mac service"), 0.4);
        s.answerRefresh(true, QStringLiteral("[OK] refreshed"), 2.5);
        s.answerLiveSession(LocalServiceReply::Outcome::answered,
                            R"({"projects": [{"selected": true, "title": "demo"}]})");
        AppDelegate& d = s.start();

        const int ticksPerDay = 24 * 60 * 3;
        int networkChanges = 0;
        int reconnects = 0;
        int idleChecks = 0;
        for (int tick = 1; tick <= ticksPerDay; ++tick) {
            // Every ten minutes (30 ticks) the path switches between Wi-Fi and wired, a few
            // seconds after the tick.
            if (tick % 30 == 0) {
                NetworkPath path;
                path.status = NetworkPath::Status::satisfied;
                path.usesWifi = (tick / 30) % 2 == 0;
                path.usesWiredEthernet = !path.usesWifi;
                s.platform.pathMonitor->deliver(path);
                ++networkChanges;
            }
            if (tick % 180 == 90) {
                d.reconnectServices(false);
                ++reconnects;
            }
            s.advance(20);
            // Between ticks, 20 s after the last one, every cycle has finished.
            if (!d.monitor.statusRefreshInProgress && !d.monitor.reconnectInProgress &&
                !d.monitor.liveSessionRefreshInProgress) {
                ++idleChecks;
            }
            QCOMPARE(s.platform.main.liveTimerCount(), 1);
        }
        QCOMPARE(idleChecks, ticksPerDay);
        QVERIFY(d.keepAwake.active());
        QCOMPARE(s.platform.holds.held.size(), size_t(2));

        // The first path update counts as a change too, so there is a reconnect for each change
        // plus the hourly ones.
        QCOMPARE(s.platform.runner.count(kRefreshCommand), networkChanges + reconnects);
        // The one at start-up, one per tick (every reconnect has ended before the next tick, so
        // none is skipped) and one after each reconnect: none lost, none doubled.
        QCOMPARE(s.platform.runner.count(kStatusCommand),
                 1 + ticksPerDay + networkChanges + reconnects);
        // At most one live session request per 45 s: with 20 s ticks, every third tick.
        QCOMPARE(s.liveSessionRequests(), 1 + ticksPerDay / 3);
        // Each change but the first, the baseline, is announced.
        QCOMPARE(s.platform.notifierFake.posts.size(), size_t(networkChanges - 1));
        QVERIFY(s.alerts().empty());
    }
};

QTEST_GUILESS_MAIN(SoakTest)
#include "tst_soak.moc"
