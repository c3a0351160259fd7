// The backend's going down and coming back, told once each by notification, on virtual time:
// one status answer per 20-second refresh.
#include <QtTest>

#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QString kLostTitle = QStringLiteral("Lumapad 連線異常");
const QString kRestoredTitle = QStringLiteral("Lumapad 恢復連線");

// The answer of the next status commands: 'g' green, 'r' red (a service reports [FAIL]), 'y'
// yellow (the command timed out and said nothing).
void answer(Scenario& s, QChar lamp) {
    if (lamp == u'g') {
        s.answerStatus(true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765"));
    } else if (lamp == u'r') {
        s.answerStatus(true, QStringLiteral("[OK] Mac tunnel\n[FAIL] Mac service: 無法連線"));
    } else {
        s.answerStatus(false, QStringLiteral("命令逾時，已停止等待。"));
    }
}

// Starts the delegate with the first reading, then lets one refresh pass for each further one.
void readings(Scenario& s, const QString& lamps) {
    for (qsizetype i = 0; i < lamps.size(); ++i) {
        answer(s, lamps.at(i));
        if (i == 0 && !s.delegate) {
            s.start();
        } else {
            s.advance(20);
        }
    }
}

QStringList postedTitles(const Scenario& s) {
    QStringList titles;
    for (const auto& post : s.platform.notifierFake.posts) {
        titles << post.title;
    }
    return titles;
}

enum class SwitchOff { manualStop, autoConnect, autoConnectDuringARefresh, notices };

// The user takes the backend, or its notices, out of the picture from the menu.
void switchOff(Scenario& s, SwitchOff how) {
    switch (how) {
        case SwitchOff::manualStop:
            QVERIFY(s.item().choose(MenuAction::stopConnection));
            break;
        case SwitchOff::autoConnect:
        case SwitchOff::autoConnectDuringARefresh:
            QVERIFY(s.item().choose(MenuAction::toggleAutoConnect));
            break;
        case SwitchOff::notices: {
            const QString statusLine = s.statusLine();
            QVERIFY(s.item().choose(MenuAction::toggleConnectionNotices));
            // The check mark goes at once; the status line stays as it was.
            QCOMPARE(s.item().menu.items[18].checked, std::optional<bool>(false));
            QCOMPARE(s.statusLine(), statusLine);
            QCOMPARE(s.alerts().back().headline, QStringLiteral("已關閉連線異常通知"));
            break;
        }
    }
}

}  // namespace

Q_DECLARE_METATYPE(SwitchOff)
Q_DECLARE_METATYPE(std::optional<SwitchOff>)

class ConnectionNoticesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void toldOnceWhenDownAndOnceWhenBack_data() {
        QTest::addColumn<QString>("lamps");
        QTest::addColumn<QStringList>("posted");
        const QStringList none;
        QTest::newRow("down for three refreshes, then back")
            << "grrrg" << QStringList{kLostTitle, kRestoredTitle};
        QTest::newRow("a flapping backend is not down") << "grgr" << none;
        QTest::newRow("red from the start is nothing new") << "rrrg" << none;
        QTest::newRow("a yellow refresh breaks a row of red ones") << "gryr" << none;
        QTest::newRow("a yellow refresh neither ends nor repeats a told outage")
            << "grryrg" << QStringList{kLostTitle, kRestoredTitle};
        QTest::newRow("a second outage is told again")
            << "grrgrr" << QStringList{kLostTitle, kRestoredTitle, kLostTitle};
    }
    void toldOnceWhenDownAndOnceWhenBack() {
        QFETCH(QString, lamps);
        QFETCH(QStringList, posted);
        Scenario s;
        readings(s, lamps);
        QCOMPARE(postedTitles(s), posted);
        QVERIFY(s.alerts().empty());
    }

    void theNoticesSayWhatTheMenuSaysAndOfferTheDiagnostics() {
        Scenario s;
        readings(s, QStringLiteral("grr"));
        auto& posts = s.platform.notifierFake.posts;
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(posts[0].body, s.statusLine());
        QCOMPARE(posts[0].body, QStringLiteral("🔴 連線狀態：異常"));
        QCOMPARE(posts[0].actions,
                 (std::vector<NotificationAction>{
                     {QStringLiteral("查看完整診斷"), MenuAction::showStatus, true}}));

        // The button does what the menu's 查看完整診斷 does: the whole status in a window.
        const int statuses = s.platform.runner.count(kStatusCommand);
        QVERIFY(s.platform.notifierFake.choose(0, QStringLiteral("查看完整診斷")));
        QVERIFY(s.alerts().empty());  // through the main queue, not inside the notifier
        s.runUntilIdle();
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("目前狀態"));
        QVERIFY(s.platform.runner.count(kStatusCommand) > statuses);

        readings(s, QStringLiteral("g"));
        QCOMPARE(posts.size(), size_t(2));
        QCOMPARE(posts[1].title, kRestoredTitle);
        QCOMPARE(posts[1].body, QStringLiteral("🟢 連線狀態：已連線"));
        QVERIFY(posts[1].actions.empty());
    }

    void noNoticeWhileSwitchedOff_data() {
        QTest::addColumn<SwitchOff>("how");
        QTest::newRow("manual stop") << SwitchOff::manualStop;
        QTest::newRow("auto-connect switched off") << SwitchOff::autoConnect;
        QTest::newRow("auto-connect switched off while a refresh runs")
            << SwitchOff::autoConnectDuringARefresh;
        QTest::newRow("the notices switched off") << SwitchOff::notices;
    }
    void noNoticeWhileSwitchedOff() {
        QFETCH(SwitchOff, how);
        Scenario s;
        AppDelegate& d = s.start();
        readings(s, QStringLiteral("r"));  // one red refresh after the green start
        if (how == SwitchOff::autoConnectDuringARefresh) {
            if (Scenario::threaded()) {
                QSKIP("holds queued work back by hand; the queues run by themselves here");
            }
            // A refresh whose status command is still queued when the switch comes: its red
            // answer arrives after it.
            d.refreshStatus(false);
        }
        switchOff(s, how);
        s.runUntilIdle();
        // Refreshes still happen: 查看完整診斷 runs one. Up, then down twice: nothing to tell.
        for (QChar lamp : QStringLiteral("grr")) {
            answer(s, lamp);
            d.showStatus();
            s.runUntilIdle();
        }
        s.advance(60);
        QVERIFY(postedTitles(s).isEmpty());
    }

    void switchedOnAgainTheNoticesCountFromTheNextGreenLamp_data() {
        QTest::addColumn<std::optional<SwitchOff>>("how");  // none: notices off at start-up
        QTest::newRow("manual stop, then 立即重新檢查連線") << std::optional(SwitchOff::manualStop);
        QTest::newRow("auto-connect off and on") << std::optional(SwitchOff::autoConnect);
        QTest::newRow("the notices off and on") << std::optional(SwitchOff::notices);
        QTest::newRow("the notices off since start-up") << std::optional<SwitchOff>();
    }
    void switchedOnAgainTheNoticesCountFromTheNextGreenLamp() {
        QFETCH(std::optional<SwitchOff>, how);
        Scenario s;
        if (!how) {
            s.platform.prefs.setBool(QStringLiteral("connectionNoticesEnabled"), false);
        }
        s.start();
        readings(s, QStringLiteral("r"));
        if (how) {
            switchOff(s, *how);
            s.runUntilIdle();
        }
        const bool noticesOn = how && *how != SwitchOff::notices;
        QCOMPARE(s.item().menu.items[18].checked, std::optional<bool>(noticesOn));
        const MenuAction on = !how || how == SwitchOff::notices
                                  ? MenuAction::toggleConnectionNotices
                              : how == SwitchOff::manualStop ? MenuAction::refreshNow
                                                             : MenuAction::toggleAutoConnect;
        QVERIFY(s.item().choose(on));
        QCOMPARE(s.item().menu.items[18].checked, std::optional<bool>(true));
        if (on == MenuAction::toggleConnectionNotices) {
            QCOMPARE(s.alerts().back().headline, QStringLiteral("已開啟連線異常通知"));
        }
        // Down all along, also through the reconnect that switching back on starts: nothing is
        // told until it has been up.
        readings(s, QStringLiteral("rr"));
        QVERIFY(postedTitles(s).isEmpty());
        readings(s, QStringLiteral("grr"));
        QCOMPARE(postedTitles(s), QStringList{kLostTitle});
    }
};

QTEST_GUILESS_MAIN(ConnectionNoticesTest)
#include "tst_connection_notices.moc"
