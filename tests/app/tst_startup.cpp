// Start-up, the first menu, preferences and termination of the delegate.
#include <QtTest>

#include "fakes/TestSupport.h"
#include "support/Scenario.h"

Q_DECLARE_METATYPE(lumapad::RepoPathSource)

using namespace lumapad;
using namespace lumapad::testing;

class StartupTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void freshInstallShowsTheCheckingStateAndChecksOnce() {
        Scenario s;
        s.make();
        // Construction runs nothing and touches no tray.
        QCOMPARE(s.platform.runner.calls().size(), size_t(0));
        QCOMPARE(s.platform.bar.itemsMade, 0);
        s.delegate->start();

        QCOMPARE(s.platform.keepRunningRequests, 1);
        QCOMPARE(s.platform.notifierFake.preparations, 1);
        QCOMPARE(s.platform.bar.itemsMade, 1);
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：正在檢查狀態…"));
        QCOMPARE(s.item().toolTipText, QStringLiteral("Lumapad · 檢查中 · 目前專案"));
        QCOMPARE(s.item().accessibilityLabel, s.item().toolTipText);
        QCOMPARE(s.platform.pathMonitor->starts, 1);
        QCOMPARE(s.platform.main.liveTimerCount(), 1);
        QVERIFY(s.platform.queue(QStringLiteral("lumapad.menu.worker")));
        QVERIFY(s.platform.queue(QStringLiteral("lumapad.menu.monitor")));

        const QStringList expected = {
            QStringLiteral("Lumapad"),
            QStringLiteral("🟡 連線狀態：正在檢查狀態…"),
            QStringLiteral("連接模式：Lumapad 自托管"),
            QStringLiteral("Codex：尚未檢查"),
            QStringLiteral("Remote Control：尚未檢查"),
            QStringLiteral("Codex App：尚未檢查"),
            QStringLiteral("ChatGPT Remote：尚未檢查"),
            QStringLiteral("同步專案：目前專案"),
            QStringLiteral("同步會話：尚未取得"),
            QStringLiteral("目前網路：未知網路"),
            QStringLiteral("保持喚醒：已關閉"),
            QStringLiteral("---"),
            QStringLiteral("連線與常駐"),
            QStringLiteral("開機自動啟動菜單欄"),
            QStringLiteral("自動維持連線"),
            QStringLiteral("保持電腦醒著（防止斷線）"),
            QStringLiteral("使用官方 ChatGPT 模式"),
            QStringLiteral("手動停止連線"),
            QStringLiteral("連線異常與恢復時通知"),
            QStringLiteral("---"),
            QStringLiteral("查看與設定"),
            QStringLiteral("查看完整診斷"),
            QStringLiteral("檢查 Codex 版本與 Remote Control"),
            QStringLiteral("打開 Codex App"),
            QStringLiteral("官方 ChatGPT 連接說明"),
            QStringLiteral("打開專案資料夾"),
            QStringLiteral("選擇後端資料夾…"),
            QStringLiteral("連線與 Token 設定…"),
            QStringLiteral("重新啟動菜單欄"),
            QStringLiteral("---"),
            QStringLiteral("退出 Lumapad"),
        };
        QCOMPARE(s.item().titles(), expected);
        const auto& items = s.item().menu.items;
        QCOMPARE(items[13].checked, std::optional<bool>(false));  // no start-at-login entry yet
        QCOMPARE(items[14].checked, std::optional<bool>(true));
        QCOMPARE(items[15].checked, std::optional<bool>(true));
        QCOMPARE(items[18].checked, std::optional<bool>(true));  // the notices are on by default

        // The first status check runs at once, without waiting for the timer.
        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        QCOMPARE(s.statusLine(), QStringLiteral("🟢 連線狀態：已連線"));
    }

    void autoConnectOffRunsNoCommandButStartsTheTimer() {
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        s.start();
        QCOMPARE(s.platform.runner.calls().size(), size_t(0));
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已停用，不會啟動背景服務"));
        QCOMPARE(s.platform.main.liveTimerCount(), 1);
        QCOMPARE(s.connectionCommand().title, QStringLiteral("立即重新檢查連線"));
        QCOMPARE(s.connectionCommand().shortcut, QStringLiteral("r"));
        s.advance(20);
        QCOMPARE(s.platform.runner.calls().size(), size_t(0));
    }

    void storedPreferencesAreReadByTheirTruth_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<PreferenceValue>("stored");
        QTest::addColumn<bool>("expected");
        const QString autoKey = QStringLiteral("autoConnectEnabled");
        const QString keepKey = QStringLiteral("keepAwakeEnabled");
        QTest::newRow("false Boolean") << autoKey << PreferenceValue(false) << false;
        QTest::newRow("zero number") << autoKey << PreferenceValue(0.0) << false;
        QTest::newRow("non-zero number") << keepKey << PreferenceValue(2.5) << true;
        QTest::newRow("text YES") << autoKey << PreferenceValue(QStringLiteral("YES")) << true;
        QTest::newRow("text true") << keepKey << PreferenceValue(QStringLiteral("true")) << true;
        QTest::newRow("text no") << autoKey << PreferenceValue(QStringLiteral("no")) << false;
        QTest::newRow("text 0") << autoKey << PreferenceValue(QStringLiteral("0")) << false;
        QTest::newRow("text with blanks and zeros")
            << keepKey << PreferenceValue(QStringLiteral("  +007")) << true;
        QTest::newRow("empty text") << keepKey << PreferenceValue(QString()) << false;
    }
    void storedPreferencesAreReadByTheirTruth() {
        QFETCH(QString, key);
        QFETCH(PreferenceValue, stored);
        QFETCH(bool, expected);
        Scenario s;
        s.platform.prefs.setValue(key, stored);
        AppDelegate& d = s.make();
        const bool read = key == u"autoConnectEnabled" ? d.settings.isAutoConnectEnabled()
                                                       : d.settings.isKeepAwakeEnabled();
        QCOMPARE(read, expected);
    }

    void connectionModeCountsOnlyTheExactText() {
        Scenario s;
        AppDelegate& d = s.make();
        QVERIFY(!d.settings.isOfficialConnectionMode());
        for (const PreferenceValue& stored :
             {PreferenceValue(QStringLiteral("OFFICIAL_CHATGPT")), PreferenceValue(true),
              PreferenceValue(QStringLiteral("official_chatgpt "))}) {
            s.platform.prefs.setValue(QStringLiteral("connectionMode"), stored);
            QVERIFY(!d.settings.isOfficialConnectionMode());
        }
        d.settings.setOfficialConnectionMode(true);
        QVERIFY(std::get<QString>(s.platform.prefs.values.at(QStringLiteral("connectionMode"))) ==
                u"official_chatgpt");
        QVERIFY(d.settings.isOfficialConnectionMode());
        d.settings.setOfficialConnectionMode(false);
        QVERIFY(std::get<QString>(s.platform.prefs.values.at(QStringLiteral("connectionMode"))) ==
                u"lumapad_self_hosted");
    }

    void repositoryFolderRules_data() {
        QTest::addColumn<QVariant>("environment");  // null: unset
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("remembered");  // "": none; "backend", "gone": such a folder
        QTest::addColumn<QString>("expected");    // REMEMBERED: the remembered folder
        QTest::addColumn<RepoPathSource>("source");
        const auto environment = RepoPathSource::environment;
        const auto bundle = RepoPathSource::programFolder;
        QTest::newRow("blank variable is unset")
            << QVariant(QStringLiteral("   ")) << QStringLiteral("/Users/a/dist/App.app")
            << QString() << QStringLiteral("/Users/a") << bundle;
        QTest::newRow("variable kept with its blanks")
            << QVariant(QStringLiteral(" /srv/repo ")) << QStringLiteral("/x/dist/App.app")
            << QStringLiteral("backend") << QStringLiteral(" /srv/repo ") << environment;
        QTest::newRow("last dist wins")
            << QVariant() << QStringLiteral("/Users/a/dist/b/dist/App.app")
            << QStringLiteral("backend") << QStringLiteral("/Users/a/dist/b") << bundle;
        QTest::newRow("distance is not dist")
            << QVariant() << QStringLiteral("/Users/a/distance/App.app") << QString()
            << QStringLiteral("/home/user/work") << RepoPathSource::workingDirectory;
        QTest::newRow("dist at the root")
            << QVariant() << QStringLiteral("/dist/App.app") << QString() << QString() << bundle;
        // An installed program, started from its menu entry or at login.
        QTest::newRow("remembered backend before the working folder")
            << QVariant() << QStringLiteral("/usr/bin") << QStringLiteral("backend")
            << QStringLiteral("REMEMBERED") << RepoPathSource::remembered;
        QTest::newRow("remembered folder without its backend is passed over")
            << QVariant() << QStringLiteral("/usr/bin") << QStringLiteral("gone")
            << QStringLiteral("/home/user/work") << RepoPathSource::workingDirectory;
    }
    void repositoryFolderRules() {
        QFETCH(QVariant, environment);
        QFETCH(QString, bundle);
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        QFETCH(RepoPathSource, source);
        FakeSystemInfo system;
        if (!environment.isNull()) {
            system.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = environment.toString();
        }
        FakeInstalledFiles fakeBundle;
        fakeBundle.path = bundle;
        MemoryPreferenceStore preferences;
        QTemporaryDir folder;
        if (!remembered.isEmpty()) {
            if (remembered == u"backend") {
                QVERIFY(writeFileBytes(folder.filePath(QStringLiteral(".venv/bin/activate")), ""));
            }
            preferences.setText(QStringLiteral("rememberedRepoPath"), folder.path());
        }
        expected.replace(QStringLiteral("REMEMBERED"), folder.path());
        QCOMPARE(Settings::resolveRepoPath(system, fakeBundle, preferences),
                 (RepoPathChoice{expected, source}));
    }

    // The program started once with LUMAPAD_REPO_PATH finds the backend again when it is
    // started from its menu entry: no variable, the home folder as its working folder.
    void aFolderThatHoldsABackendIsRememberedAbsolute() {
        Scenario s;
        // Relative, as a user may give it in a terminal.
        s.platform.systemFake.cwd = QFileInfo(s.repo.path()).path();
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
            QFileInfo(s.repo.path()).fileName() + QStringLiteral("/.");
        s.start();
        QCOMPARE(s.platform.prefs.value(QStringLiteral("rememberedRepoPath")),
                 std::optional<PreferenceValue>(s.repo.path()));
        s.delegate->terminate();
        s.runUntilIdle();

        s.platform.systemFake.environment.remove(QStringLiteral("LUMAPAD_REPO_PATH"));
        s.platform.systemFake.cwd = s.home.path();
        AppDelegate& again = s.make();
        QCOMPARE(again.settings.repoPath(), s.repo.path());
        QCOMPARE(again.settings.repoPathSource(), RepoPathSource::remembered);
    }

    void aFolderWithoutABackendIsNotRemembered() {
        Scenario s;
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = s.home.path();
        s.start();
        QVERIFY(!s.platform.prefs.value(QStringLiteral("rememberedRepoPath")));
    }

    void terminationStopsTheBackendOnceWhateverAutoConnectSays() {
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        s.platform.prefs.setBool(QStringLiteral("keepAwakeEnabled"), true);
        AppDelegate& d = s.start();
        d.quit();
        QCOMPARE(s.platform.main.terminateRequests(), 1);
        QCOMPARE(s.platform.pathMonitor->cancels, 1);
        QCOMPARE(s.platform.main.liveTimerCount(), 0);
        const auto calls = s.platform.runner.calls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].command, QStringLiteral("eval \"$LUMAPAD_BACKEND_STOP_SCRIPT\""));
        QCOMPARE(calls[0].extraEnvironment.size(), size_t(1));
        QVERIFY(calls[0].extraEnvironment[0].second.endsWith(
            QStringLiteral("lsof -a -u 1000 -iTCP:8766 -sTCP:LISTEN -t | xargs kill -9 "
                           "2>/dev/null || true")));
        QCOMPARE(calls[0].timeout, 8.0);
        // A second way out (a signal during the quit) does not stop the backend twice.
        d.terminate();
        QCOMPARE(s.platform.runner.count(kStopCommand), 1);
    }

    void terminationReleasesHeldKeepAwakeHolds() {
        Scenario s;
        AppDelegate& d = s.start();
        QVERIFY(d.keepAwake.active());
        QCOMPARE(s.platform.holds.held.size(), size_t(2));
        d.terminate();
        QVERIFY(s.platform.holds.held.empty());
        QVERIFY(!d.keepAwake.active());
    }

    // At quit, work may be on its way: a status command queued on the worker, a network update
    // whose reaction waits on the main queue. None of it may run, redraw or keep the delegate
    // alive, and the icon goes before the stop runs.
    void quitDropsWorkStillOnItsWayAndKeepsNoDelegateAlive() {
        if (Scenario::threaded()) {
            QSKIP("holds queued work back by hand; the queues run by themselves here");
        }
        Scenario s;
        AppDelegate& d = s.start();
        const int statusRuns = s.platform.runner.count(kStatusCommand);
        const size_t posts = s.platform.notifierFake.posts.size();
        d.refreshStatus(true);  // queued on the worker, not run
        s.platform.pathMonitor->deliver(NetworkPath{NetworkPath::Status::unsatisfied});
        auto* monitor =
            static_cast<ManualWorkQueue*>(s.platform.queue(QStringLiteral("lumapad.menu.monitor")));
        QVERIFY(monitor->runAll());  // its reaction now waits on the main queue
        QVERIFY(s.platform.main.pendingCount() > 0);
        const int callsBeforeQuit = int(s.platform.runner.calls().size());
        const Menu menu = s.item().menu;

        d.quit();
        QVERIFY(s.item().removed);
        // Running commands were ended before the stop script started, and queued ones dropped.
        QCOMPARE(s.platform.runner.callsBeforeFirstEnd(), callsBeforeQuit);
        QCOMPARE(s.platform.runner.count(kStopCommand), 1);
        auto* worker =
            static_cast<ManualWorkQueue*>(s.platform.queue(QStringLiteral("lumapad.menu.worker")));
        QVERIFY(worker->isClosed());

        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kStatusCommand), statusRuns);
        QCOMPARE(s.item().menu, menu);
        QCOMPARE(s.platform.notifierFake.posts.size(), posts);

        // The last reference goes, as at main's end, while a reaction is still queued.
        s.platform.pathMonitor->deliver(NetworkPath{NetworkPath::Status::satisfied, true});
        QVERIFY(monitor->runAll());
        QVERIFY(s.platform.main.pendingCount() > 0);
        std::weak_ptr<AppDelegate> weak = s.delegate;
        s.delegate.reset();
        QVERIFY(weak.expired());
    }

    void noTrayHostIsToldOnceByNotification() {
        Scenario s;
        s.platform.bar.nextHostAvailable = false;
        s.start();
        // The panel at login may bring its tray up after the program: nothing is said yet.
        s.advance(5);
        QVERIFY(s.platform.notifierFake.posts.empty());
        s.advance(60);
        QCOMPARE(s.platform.notifierFake.posts.size(), size_t(1));
        QVERIFY(s.platform.notifierFake.posts[0].body.contains(QStringLiteral("系統匣")));
        s.advance(60);
        QCOMPARE(s.platform.notifierFake.posts.size(), size_t(1));
    }

    void trayHostThatComesDuringTheGraceIsNotReported() {
        Scenario s;
        s.platform.bar.nextHostAvailable = false;
        s.start();
        s.advance(5);
        s.platform.bar.item->hostAvailable = true;
        s.advance(60);
        QVERIFY(s.platform.notifierFake.posts.empty());
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
