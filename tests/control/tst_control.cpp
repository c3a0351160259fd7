// Reconnect, the network reaction, the manual stop and the auto-connect switch.
#include <QtTest>

#include "base/TextRules.h"
#include "monitor/RuntimeDiagnostics.h"
#include "support/Scenario.h"

Q_DECLARE_METATYPE(lumapad::UserJobManager)
Q_DECLARE_METATYPE(lumapad::MenuAction)

using namespace lumapad;
using namespace lumapad::testing;

namespace {

// Builds a path that is up. The defaults keep calls short: satisfied(true) is Wi-Fi only and
// satisfied(false, true) is wired only. A lost network is written as a plain NetworkPath{}
// instead.
NetworkPath satisfied(bool wifi, bool wired = false, bool cellular = false) {
    NetworkPath path;
    path.status = NetworkPath::Status::satisfied;
    path.usesWifi = wifi;
    path.usesWiredEthernet = wired;
    path.usesCellular = cellular;
    return path;
}

const QString kChangedTitle = QStringLiteral("Lumapad 網路已變更");
const QString kReconnectedBody = QStringLiteral("已自動嘗試重新連接本地服務與反向隧道。");
const QString kNotReconnectedBody =
    QStringLiteral("目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。");

}  // namespace

class ControlTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void refreshNowSwitchesAutoConnectOnAndReportsAfterTheSettlingDelay() {
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        AppDelegate& d = s.start();
        s.answerRefresh(true, QStringLiteral("沒有輸出。"));
        QVERIFY(s.item().choose(MenuAction::refreshNow));
        // Stored before anything else happens.
        QVERIFY(d.settings.isAutoConnectEnabled());
        s.platform.main.runUntilIdle();
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：正在重新連線…"));
        QCOMPARE(s.connectionCommand().title, QStringLiteral("正在重新檢查並恢復連線…"));
        QVERIFY(!s.connectionCommand().enabled);
        QVERIFY(s.connectionCommand().shortcut.isEmpty());

        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 1);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 0);
        QVERIFY(s.alerts().empty());
        s.advance(1.19);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 0);
        s.advance(0.01);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("刷新連線"));
        QCOMPARE(s.alerts()[0].body, QStringLiteral("沒有輸出。"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::informational);
        QVERIFY(!d.monitor.reconnectInProgress);
        QCOMPARE(s.connectionCommand().title, QStringLiteral("手動停止連線"));
    }

    void aTimedOutReconnectReportsInTheErrorStyle() {
        if (Scenario::threaded()) {
            return;  // a command's virtual duration needs the worker on this thread
        }
        Scenario s;
        AppDelegate& d = s.start();
        s.answerRefresh(false, QStringLiteral("[OK] step one\n命令逾時，已停止等待。"), 12);
        const double begin = s.platform.main.now();
        d.reconnectServices(true);
        s.advance(13.2);
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].style, AlertStyle::warning);
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral("🟢 step one\n命令逾時，已停止等待。"));
        QCOMPARE(s.platform.main.now() - begin, 13.2);
    }

    void aReconnectWithoutWindowStillRefreshes() {
        Scenario s;
        AppDelegate& d = s.start();
        s.answerRefresh(false, QStringLiteral("[FAIL] tunnel"));
        d.reconnectServices(false);
        s.advance(2);
        QVERIFY(s.alerts().empty());
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);
        QVERIFY(!d.monitor.reconnectInProgress);
    }

    void twoReconnectsRunTheirCommandsOneAfterTheOther() {
        Scenario s;
        AppDelegate& d = s.start();
        d.reconnectServices(false);
        d.reconnectServices(true, QStringLiteral("設定已保存並開始重新檢查"));
        s.advance(2);
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 2);
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("設定已保存並開始重新檢查"));
        QVERIFY(!d.monitor.reconnectInProgress);
    }

    void repositoryPathWithAnApostropheIsOneWord() {
        Scenario s;
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
            QStringLiteral("/tmp/it's here");
        AppDelegate& d = s.make();
        // A single-quoted shell word cannot contain an apostrophe, so the quoting closes the word,
        // adds the apostrophe in double quotes and opens it again: 'it' + "'" + 's here'. The
        // braces keep the fallback client inside the && chain, so neither client runs when cd or
        // the activation fails.
        QCOMPARE(
            d.backendCommandLine(QStringLiteral("refresh")),
            QStringLiteral("cd '/tmp/it'\"'\"'s here' && source .venv/bin/activate && { command -v "
                           "lumapad-mac-client >/dev/null 2>&1 && lumapad-mac-client refresh || "
                           "tavrel-mac-client refresh; }"));
    }

    void networkReaction_data() {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<int>("reconnects");  // for each change of description
        QTest::addColumn<QString>("notification");
        QTest::newRow("auto-connect on") << true << 1 << kReconnectedBody;
        QTest::newRow("auto-connect off") << false << 0 << kNotReconnectedBody;
    }
    void networkReaction() {
        QFETCH(bool, autoConnect);
        QFETCH(int, reconnects);
        QFETCH(QString, notification);
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), autoConnect);
        AppDelegate& d = s.start();
        // The first reading differs from "未知網路" on every start: it reconnects, but it is no
        // change the user should be told about.
        s.platform.pathMonitor->deliver(satisfied(true));
        s.advance(2);
        QCOMPARE(d.connection.lastPathDescription.get(), QStringLiteral("Wi-Fi 已連線"));
        QCOMPARE(s.platform.runner.count(kRefreshCommand), reconnects);
        QVERIFY(s.platform.notifierFake.posts.empty());
        QCOMPARE(s.item().itemStartingWith(QStringLiteral("目前網路："))->title,
                 QStringLiteral("目前網路：Wi-Fi 已連線"));

        // The same description again: a plain refresh (or the disabled state), no notification.
        const int statuses = s.platform.runner.count(kStatusCommand);
        s.platform.pathMonitor->deliver(satisfied(true));
        s.runUntilIdle();
        QVERIFY(s.platform.notifierFake.posts.empty());
        QCOMPARE(s.platform.runner.count(kRefreshCommand), reconnects);
        QCOMPARE(s.platform.runner.count(kStatusCommand), statuses + (autoConnect ? 1 : 0));
        if (!autoConnect) {
            QCOMPARE(s.statusLine(),
                     QStringLiteral("🟡 連線狀態：已停用，不會啟動背景服務"));
        }

        // A real change reconnects again and says so.
        s.platform.pathMonitor->deliver(satisfied(false, true));
        s.advance(2);
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 2 * reconnects);
        QVERIFY(s.alerts().empty());
        QCOMPARE(s.platform.notifierFake.posts.size(), size_t(1));
        QCOMPARE(s.platform.notifierFake.posts[0].title, kChangedTitle);
        QCOMPARE(s.platform.notifierFake.posts[0].body, notification);
    }

    void networkNoticeOffersTheNextStep_data() {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("reconnected: the diagnostics")
            << true << QStringList{QStringLiteral("查看完整診斷")};
        QTest::newRow("not reconnected: the reconnect, then the diagnostics")
            << false
            << QStringList{QStringLiteral("立即重新檢查連線"), QStringLiteral("查看完整診斷")};
    }
    void networkNoticeOffersTheNextStep() {
        QFETCH(bool, autoConnect);
        QFETCH(QStringList, buttons);
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), autoConnect);
        AppDelegate& d = s.start();
        s.platform.pathMonitor->deliver(satisfied(true));
        s.advance(2);
        s.platform.pathMonitor->deliver(satisfied(false, true));
        s.advance(2);
        s.alerts().clear();
        auto& posts = s.platform.notifierFake.posts;
        QVERIFY(!posts.empty());
        QStringList labels;
        for (const NotificationAction& action : posts.back().actions) {
            labels << action.label;
        }
        QCOMPARE(labels, buttons);

        // The first button does what the menu entry of the same name does.
        const int refreshes = s.platform.runner.count(kRefreshCommand);
        QVERIFY(s.platform.notifierFake.choose(posts.size() - 1, buttons.first()));
        s.advance(2);
        if (autoConnect) {
            QCOMPARE(s.alerts().size(), size_t(1));
            QCOMPARE(s.alerts()[0].headline, QStringLiteral("目前狀態"));
        } else {
            QVERIFY(d.settings.isAutoConnectEnabled());
            QCOMPARE(s.platform.runner.count(kRefreshCommand), refreshes + 1);
            QCOMPARE(s.alerts().back().headline, QStringLiteral("刷新連線"));
        }

        // A click on the notice itself shows the diagnostics, whichever buttons it has.
        s.alerts().clear();
        QVERIFY(s.platform.notifierFake.clickBody(posts.size() - 1));
        s.advance(2);
        QVERIFY(!s.alerts().empty());
        QCOMPARE(s.alerts().back().headline, QStringLiteral("目前狀態"));
    }

    void unchangedPathDuringAReconnectDoesNothing() {
        Scenario s;
        AppDelegate& d = s.start();
        s.platform.pathMonitor->deliver(satisfied(false, true));
        s.runUntilIdle();  // the reconnect's command has ended; its settling delay runs
        QVERIFY(d.monitor.reconnectInProgress);
        const int statuses = s.platform.runner.count(kStatusCommand);
        s.platform.pathMonitor->deliver(satisfied(false, true));
        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kStatusCommand), statuses);
        QCOMPARE(d.connection.lastPathDescription.get(), QStringLiteral("有線網路已連線"));
    }

    void losingTheNetworkIsAChangeAndReconnectsEvenDuringAReconnect() {
        Scenario s;
        AppDelegate& d = s.start();
        s.platform.pathMonitor->deliver(satisfied(true));
        s.runUntilIdle();
        QVERIFY(d.monitor.reconnectInProgress);
        s.platform.pathMonitor->deliver(NetworkPath{});
        s.advance(2);
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 2);
        QCOMPARE(s.platform.notifierFake.posts.size(), size_t(1));
        QCOMPARE(d.connection.lastPathDescription.get(), QStringLiteral("網路未連線"));
    }

    void anUpdateAfterTheDelegateIsGoneDoesNothing() {
        Scenario s;
        s.start();
        // The handler as the monitor holds it, run once the delegate has gone.
        const auto handler = s.platform.pathMonitor->handler();
        // Destroys only the delegate. The scenario and its platform live on, so the recorded posts
        // and commands can still be read.
        s.delegate.reset();
        handler(satisfied(true));
        // Far longer than the settling delay, so late work started by the handler would show up in
        // the counts.
        s.advance(30);
        QVERIFY(s.platform.notifierFake.posts.empty());
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 0);
    }

    void manualStopReportsTheScriptAndSwitchesAutoConnectOff() {
        Scenario s;
        AppDelegate& d = s.start();
        QVERIFY(d.keepAwake.active());
        s.answerStop(true, QStringLiteral("Boot-out failed: 3: No such process"));
        QVERIFY(s.item().choose(MenuAction::stopConnection));
        QVERIFY(s.alerts().empty());  // nothing before the script has ended
        s.runUntilIdle();
        QVERIFY(!d.settings.isAutoConnectEnabled());
        QVERIFY(!d.monitor.reconnectInProgress);
        QVERIFY(!d.keepAwake.active());
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("未同步"));
        QCOMPARE(s.statusLine(), QStringLiteral("🔴 連線狀態：已手動關停，背景服務已停止"));
        QCOMPARE(s.connectionCommand().title, QStringLiteral("立即重新檢查連線"));
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("手動關停連線"));
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral("Boot-out failed: 3: No such process\n\n已同步關閉自動連線。"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::informational);
        const auto calls = s.platform.runner.calls();
        QCOMPARE(calls.back().timeout, 8.0);
    }

    // The runtime rows are the backend's reading of the moment it answered: once it is stopped,
    // by hand or with the switch, they say so, until the next status check reads them again.
    void afterAStopTheRuntimeRowsShowTheirReadingIsOld_data() {
        QTest::addColumn<MenuAction>("stop");
        QTest::newRow("manual stop") << MenuAction::stopConnection;
        QTest::newRow("automatic connection switched off") << MenuAction::toggleAutoConnect;
    }
    void afterAStopTheRuntimeRowsShowTheirReadingIsOld() {
        QFETCH(MenuAction, stop);
        Scenario s;
        s.answerStatus(true, QStringLiteral("[OK] Codex CLI: codex-cli 0.46.0\n"
                                            "[FAIL] Codex Remote Control: not logged in"));
        AppDelegate& d = s.start();
        QCOMPARE(d.monitor.codexVersionSummary, QStringLiteral("Codex：OK codex-cli 0.46.0"));
        QVERIFY(s.item().choose(stop));
        s.runUntilIdle();
        const QStringList rows = {s.item().menu.items[3].title, s.item().menu.items[4].title,
                                  s.item().menu.items[5].title, s.item().menu.items[6].title};
        QCOMPARE(rows,
                 (QStringList{QStringLiteral("Codex：OK codex-cli 0.46.0（停止前）"),
                              QStringLiteral("Remote Control：需檢查 not logged in（停止前）"),
                              // what this desktop has, not a reading of the backend
                              QStringLiteral("Codex App：需檢查 未安裝"),
                              QStringLiteral("ChatGPT Remote：尚未檢查")}));
        // The disabled state is shown again at every tick: marked once.
        s.advance(20);
        QCOMPARE(d.monitor.codexVersionSummary,
                 QStringLiteral("Codex：OK codex-cli 0.46.0（停止前）"));
        QVERIFY(s.item().choose(MenuAction::refreshNow));
        s.advance(2);
        QCOMPARE(d.monitor.codexVersionSummary, QStringLiteral("Codex：OK codex-cli 0.46.0"));
    }

    void anOldReadingKeepsItsMarkWithinTheMenuLine() {
        const QString line = QStringLiteral("Remote Control：需檢查 ") + QString(70, u'長');
        const QString old = oldRuntimeReading(line);
        QCOMPARE(graphemeCount(old), 80);
        QVERIFY(old.endsWith(QStringLiteral("...（停止前）")));
    }

    void stopScriptForUser501_data() {
        QTest::addColumn<UserJobManager>("manager");
        QTest::addColumn<QString>("firstJob");
        QTest::addColumn<QString>("lastJob");
        QTest::newRow("launchd jobs")
            << UserJobManager::launchd
            << QStringLiteral("launchctl bootout gui/501/com.lumapad.mac-service || true")
            << QStringLiteral("launchctl bootout gui/501/com.tavrel.desktop-bridge || true");
        // launchctl does not exist on Linux: every stop showed its "command not found".
        QTest::newRow("systemd user units, only when a user manager answers")
            << UserJobManager::systemdUser
            << QStringLiteral(
                   "systemctl --user show-environment >/dev/null 2>&1 && systemctl "
                   "--user stop --no-block com.lumapad.mac-service.service || true")
            << QStringLiteral(
                   "systemctl --user show-environment >/dev/null 2>&1 && systemctl "
                   "--user stop --no-block com.tavrel.desktop-bridge.service || true");
    }
    void stopScriptForUser501() {
        QFETCH(UserJobManager, manager);
        QFETCH(QString, firstJob);
        QFETCH(QString, lastJob);
        Scenario s;
        s.platform.systemFake.uid = 501;
        s.platform.jobManager = manager;
        AppDelegate& d = s.make();
        const QStringList lines = d.connection.backendServiceStopCommand().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines[0], firstJob);
        QCOMPARE(lines[5], lastJob);
        // Only our own user's processes, and only the listeners of the two ports.
        QCOMPARE(lines[6], QStringLiteral("pkill -u 501 -f 'lumapad-mac-service' || true"));
        QCOMPARE(lines[10],
                 QStringLiteral("pkill -u 501 -f '127.0.0.1:18765:127.0.0.1:8765' || true"));
        QCOMPARE(lines[11], QStringLiteral("lsof -a -u 501 -iTCP:8765 -sTCP:LISTEN -t | xargs "
                                           "kill -9 2>/dev/null || true"));
        QCOMPARE(lines[12], QStringLiteral("lsof -a -u 501 -iTCP:8766 -sTCP:LISTEN -t | xargs "
                                           "kill -9 2>/dev/null || true"));
        QVERIFY(!d.connection.backendServiceStopCommand().endsWith(QLatin1Char('\n')));
    }

    void switchingAutoConnectOffDuringAReconnect() {
        Scenario s;
        AppDelegate& d = s.start();
        d.reconnectServices(false);
        s.platform.main.runUntilIdle();
        QVERIFY(s.item().choose(MenuAction::toggleAutoConnect));
        // The disabled state and the window come at once; the flag stays until a refresh ends.
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已停用，不會啟動背景服務"));
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已關閉自動連線"));
        QCOMPARE(s.alerts().back().body,
                 QStringLiteral("已停止本地服務、桌面橋接與反向隧道；之後換網時也不會自動重連。"));
        QVERIFY(d.monitor.reconnectInProgress);
        s.advance(2);
        const auto calls = s.platform.runner.calls();
        // The stop waits behind the reconnect's command on the serial worker.
        int refreshAt = -1, stopAt = -1;
        for (int i = 0; i < int(calls.size()); ++i) {
            if (calls[i].command.contains(kRefreshCommand))
                refreshAt = i;
            if (calls[i].command.contains(kStopCommand))
                stopAt = i;
        }
        QVERIFY(refreshAt >= 0 && stopAt > refreshAt);
        QVERIFY(
            !d.monitor.reconnectInProgress);  // cleared by the reconnect's own follow-up refresh
    }

    void switchingAutoConnectOnReconnectsWithoutItsOwnWindow() {
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        AppDelegate& d = s.start();
        QVERIFY(s.item().choose(MenuAction::toggleAutoConnect));
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("已開啟自動連線"));
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral(
                     "之後換 Wi‑Fi、熱點或網路路徑時，Lumapad 會自動重新檢查並嘗試恢復連線。"));
        s.advance(2);
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 1);
        QCOMPARE(s.alerts().size(), size_t(1));
        QVERIFY(d.settings.isAutoConnectEnabled());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ControlTest)
#include "tst_control.moc"
