// The 20-second refresh cycle, the lamp on the button, and the runtime diagnostics actions.
#include <QtTest>

#include "fakes/TestSupport.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

// Installs a colour logo (and its 2x drawing) as the bundle's menu-bar artwork.
void installLogo(Scenario& s, const QString& folder) {
    for (int size : {22, 44}) {
        QImage logo(size, size, QImage::Format_ARGB32);
        logo.fill(QColor(30, 160, 240, 200));
        const QString name = size == 22 ? QStringLiteral("/codex-menubar.png")
                                        : QStringLiteral("/codex-menubar@2x.png");
        QVERIFY(logo.save(folder + name));
    }
    s.platform.filesFake.resources[QStringLiteral("codex-menubar.png")] =
        folder + QStringLiteral("/codex-menubar.png");
}

bool isGrey(const Image& image) {
    for (const QImage& rep : image.bitmaps) {
        const QRgb p = rep.pixel(rep.width() / 2, rep.height() / 2);
        if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) {
            return false;
        }
    }
    return !image.isNull();
}

}  // namespace

class RefreshTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void refreshOutcomes_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("healthy") << true << QStringLiteral("[OK] Mac service")
                                 << QStringLiteral("🟢 連線狀態：已連線");
        QTest::newRow("service FAIL with exit 0")
            << true << QStringLiteral("[OK] a\n[FAIL] Mac tunnel")
            << QStringLiteral("🔴 連線狀態：異常");
        QTest::newRow("FAIL only on a runtime line")
            << true << QStringLiteral("[OK] a\n[FAIL] Codex CLI: missing")
            << QStringLiteral("🟢 連線狀態：已連線");
        QTest::newRow("failure without marker shows its first line")
            << false << QStringLiteral("bash: .venv/bin/activate: No such file\nmore")
            << QStringLiteral("🟡 連線狀態：bash: .venv/bin/activate: No such file");
        QTest::newRow("unresponsive service whatever the exit")
            << false << QStringLiteral("first\nMac service 無回應")
            << QStringLiteral("🔴 連線狀態：first");
        QTest::newRow("time-out without output")
            << false << QStringLiteral("命令逾時，已停止等待。")
            << QStringLiteral("🟡 連線狀態：命令逾時，已停止等待。");
    }
    void refreshOutcomes() {
        QFETCH(bool, ok);
        QFETCH(QString, output);
        QFETCH(QString, statusLine);
        Scenario s;
        s.answerStatus(ok, output);
        AppDelegate& d = s.start();
        QCOMPARE(s.statusLine(), statusLine);
        QVERIFY(!d.monitor.statusRefreshInProgress);
        // Healthy commands hold the machine awake; failing ones let it sleep.
        QCOMPARE(d.keepAwake.active(), ok);
    }

    void aFolderWithoutABackendIsNamedWithTheWayOut_data() {
        QTest::addColumn<QString>("folder");  // under the scenario's home
        QTest::addColumn<QString>("complaint");
        QTest::newRow("no virtual environment")
            << QString()
            << QStringLiteral("/bin/bash: line 1: .venv/bin/activate: No such file or directory");
        QTest::newRow("no such folder")
            << QStringLiteral("gone")
            << QStringLiteral("/bin/bash: line 1: cd: gone: No such file or directory");
    }
    void aFolderWithoutABackendIsNamedWithTheWayOut() {
        QFETCH(QString, folder);
        QFETCH(QString, complaint);
        Scenario s;
        // As the installed program started from the menu entry finds itself: in the home folder.
        const QString tried = s.home.path() + (folder.isEmpty() ? QString() : u'/' + folder);
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = tried;
        s.answerStatus(false, complaint);
        s.start();
        const QString line = s.statusLine();
        QVERIFY2(line.startsWith(QStringLiteral("🟡 "
                                                "連線狀態：找不到後端，請選「選擇後端資料夾…」：") +
                                 tried),
                 qPrintable(line));
        QVERIFY(!line.contains(QStringLiteral("No such file")));
        // The way out is in the menu.
        QVERIFY(s.item().choose(MenuAction::chooseRepoFolder));
    }

    // Without .venv/bin/lumapad-mac-client the shell goes on to the legacy name and complains
    // about that one; the lookup after the activation finds neither.
    void aMissingClientIsNamedWithWhereItWasLookedFor_data() {
        QTest::addColumn<bool>("lookupFinds");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("neither name is a command")
            << false
            << QStringLiteral("找不到 lumapad-mac-client（.venv/bin 與 PATH 都沒有）：REPO");
        QTest::newRow("the current client is there and failed: its own first line")
            << true << QStringLiteral("client: config broken");
    }
    void aMissingClientIsNamedWithWhereItWasLookedFor() {
        QFETCH(bool, lookupFinds);
        QFETCH(QString, statusText);
        Scenario s;
        s.answerStatus(false, QStringLiteral("client: config broken\n/bin/bash: line 1: "
                                             "tavrel-mac-client: command not found"));
        s.platform.runner.answer(QStringLiteral("command -v lumapad-mac-client ||"),
                                 {{lookupFinds, QStringLiteral("沒有輸出。")}});
        AppDelegate& d = s.start();
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：") +
                                     statusText.replace(QStringLiteral("REPO"), s.repo.path()));
        QCOMPARE(d.monitor.backendMissing, !lookupFinds);
        QCOMPARE(s.item().menu.items[25].action,
                 lookupFinds ? MenuAction::openProjectFolder : MenuAction::chooseRepoFolder);
        // The lookup runs only when the legacy name was tried.
        s.answerStatus(false, QStringLiteral("client: config broken"));
        const int lookups =
            s.platform.runner.count(QStringLiteral("command -v lumapad-mac-client ||"));
        s.advance(20);
        QCOMPARE(s.platform.runner.count(QStringLiteral("command -v lumapad-mac-client ||")),
                 lookups);
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：client: config broken"));
    }

    void aRefreshRequestedDuringOneIsDropped() {
        Scenario s;
        AppDelegate& d = s.make();
        d.start();
        d.refreshStatus(false);
        d.refreshStatus(false);
        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        d.refreshStatus(false);
        s.runUntilIdle();
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);
    }

    void timerTicksEveryTwentySecondsAndNotDuringAReconnect() {
        Scenario s;
        AppDelegate& d = s.start();
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        s.advance(19.9);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        s.advance(0.1);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);

        // A reconnect whose command is still running: the tick does nothing, not even the
        // disabled state. (Stopping between the reconnect's steps needs the queues on this
        // thread.)
        if (Scenario::threaded()) {
            return;
        }
        s.answerRefresh(true, QStringLiteral("[OK] refreshed"), 30);
        d.reconnectServices(false);
        s.platform.main.runUntilIdle();  // the reconnecting step only
        QVERIFY(d.monitor.reconnectInProgress);
        const int menusBefore = s.item().menuSets;
        s.platform.main.advance(20);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);
        QCOMPARE(s.item().menuSets, menusBefore);
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：正在重新連線…"));
    }

    void disabledStateIsShownAgainOnEveryTick() {
        Scenario s;
        AppDelegate& d = s.start();
        QVERIFY(d.keepAwake.active());
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        d.monitor.currentProjectTitle = QStringLiteral("demo");
        s.advance(20);
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已停用，不會啟動背景服務"));
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("未同步"));
        QCOMPARE(d.monitor.currentThreadName, QStringLiteral("尚未啟動"));
        QVERIFY(!d.keepAwake.active());
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
        const int menus = s.item().menuSets;
        s.advance(40);
        QCOMPARE(s.item().menuSets, menus + 2);
    }

    void restartingTheTimerLeavesOneTimer() {
        Scenario s;
        AppDelegate& d = s.start();
        d.monitor.startPeriodicRefresh();
        d.monitor.startPeriodicRefresh();
        QCOMPARE(s.platform.main.liveTimerCount(), 1);
        s.advance(20);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);
    }

    void aTimerTickAfterTheDelegateIsGoneDoesNothing() {
        Scenario s;
        s.start();
        std::weak_ptr<AppDelegate> weak = s.delegate;
        s.delegate.reset();
        QVERIFY(weak.expired());
        s.advance(60);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 1);
    }

    void lampDrawsColourForOkAndGreyOtherwiseWithCachedLogos() {
        Scenario s;
        QTemporaryDir art;
        installLogo(s, art.path());
        AppDelegate& d = s.make();
        d.configureStatusItem();
        QVERIFY(s.item().image);
        QVERIFY(isGrey(*s.item().image));
        QCOMPARE(s.item().image->pointSize, QSizeF(22, 22));
        QCOMPARE(s.item().image->bitmaps.size(), size_t(2));  // 1x and 2x
        // Both pictures handed over before the first is shown: a tray whose host reads them
        // from files by name puts them all in place before naming one.
        QCOMPARE(s.item().imageSetsBeforePreload, 0);
        QCOMPARE(s.item().preloaded.size(), size_t(2));
        auto pixels = [](const Image& image) { return image.largestBitmap(); };
        QCOMPARE(pixels(*s.item().image), pixels(s.item().preloaded[0]));

        const int lookups = s.platform.filesFake.resourceLookups;
        d.updateButton(ConnectionLampState::error, QStringLiteral("Lumapad"));
        QCOMPARE(s.platform.filesFake.resourceLookups, lookups);  // grey reused

        d.updateButton(ConnectionLampState::ok, QStringLiteral("Lumapad"));
        QVERIFY(!isGrey(*s.item().image));
        QCOMPARE(pixels(*s.item().image), pixels(s.item().preloaded[1]));
        const int afterColour = s.platform.filesFake.resourceLookups;
        d.updateButton(ConnectionLampState::ok, QStringLiteral("Lumapad"));
        QCOMPARE(s.platform.filesFake.resourceLookups, afterColour);  // colour reused

        d.monitor.currentProjectTitle = QStringLiteral("demo");
        d.updateButton(ConnectionLampState::error, QStringLiteral("Lumapad"));
        QCOMPARE(s.item().toolTipText, QStringLiteral("Lumapad · 異常 · demo"));
        QCOMPARE(s.item().accessibilityLabel, QStringLiteral("Lumapad · 異常 · demo"));
    }

    void onlyTheApplicationIconServesAllThreeStates() {
        Scenario s;
        Image icon;
        icon.bitmaps.push_back(QImage(64, 64, QImage::Format_ARGB32));
        icon.bitmaps.front().fill(QColor(200, 40, 40));
        icon.pointSize = QSizeF(64, 64);
        s.platform.filesFake.namedImages[applicationIconName] = icon;
        AppDelegate& d = s.make();
        d.configureStatusItem();
        QVERIFY(s.item().image && isGrey(*s.item().image));
        d.updateButton(ConnectionLampState::ok, QStringLiteral("Lumapad"));
        QVERIFY(s.item().image && !isGrey(*s.item().image));
        QCOMPARE(s.item().image->pointSize, QSizeF(22, 22));
    }

    void noLogoLeavesAnEmptyButtonAndIsTriedAgain() {
        Scenario s;
        AppDelegate& d = s.make();
        d.configureStatusItem();
        QVERIFY(!s.item().image);
        QVERIFY(!d.cachedConnectedLogo);
        QTemporaryDir art;
        installLogo(s, art.path());
        d.updateButton(ConnectionLampState::ok, QStringLiteral("Lumapad"));
        QVERIFY(s.item().image);
    }

    void fullDiagnosticsShowsTheReportAndRefreshes() {
        Scenario s;
        AppDelegate& d = s.start();
        s.answerStatus(false, QStringLiteral("[FAIL] Mac service\n[OK] Codex App: 1.2（最新）"));
        d.showStatus();
        s.runUntilIdle();
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("目前狀態"));
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral("🔴 Mac service\n🟢 Codex App: 1.2（最新）"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::warning);
        QCOMPARE(s.alerts()[0].buttons, QStringList{QStringLiteral("好")});
        // What the desktop has, not what the backend printed about it.
        QCOMPARE(d.monitor.codexAppSummary, QStringLiteral("Codex App：需檢查 未安裝"));
        QCOMPARE(s.platform.runner.count(kStatusCommand), 3);  // start-up, report, its refresh
        QCOMPARE(s.statusLine(), QStringLiteral("🔴 連線狀態：[FAIL] Mac service"));
    }

    void aMegabyteLineIsShownCutInTheMenuAndTheWindow() {
        // What the runner gives of a status command that printed a 40 MB line and failed.
        Scenario s;
        AppDelegate& d = s.start();
        const QString output = QString(1 << 20, u'長') + u'\n' + outputCutMarker();
        s.answerStatus(false, output);
        d.showStatus();
        s.runUntilIdle();
        QCOMPARE(s.alerts().size(), size_t(1));
        const QString body = s.alerts()[0].body;
        QCOMPARE(body, QString(65536, u'長') + u'\n' + outputCutMarker());
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：") + QString(77, u'長') +
                                     QStringLiteral("..."));
    }

    void codexRuntimeCheckIsAlwaysInformationalAndLeavesTheButton() {
        Scenario s;
        AppDelegate& d = s.start();
        s.answerStatus(false, QStringLiteral("[FAIL] Codex CLI: not found"));
        const int images = s.item().imageSets;
        d.showCodexRuntimeStatus();
        s.runUntilIdle();
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("Codex 版本與 Remote Control"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::informational);
        QCOMPARE(s.statusLine(), QStringLiteral("🟡 連線狀態：Codex 診斷已更新"));
        QCOMPARE(d.monitor.codexVersionSummary, QStringLiteral("Codex：需檢查 not found"));
        QCOMPARE(s.item().imageSets, images);
        QCOMPARE(s.platform.runner.count(kStatusCommand), 2);  // no refresh started
    }

    void theCallersNextStepWaitsForTheWindowWhileTimersRun() {
        Scenario s;
        AppDelegate& d = s.start();
        bool sawWindowOpenDuringTick = false;
        s.platform.dialogsFake.whileOpen = [&] {
            // The user reads the report for 25 s; the timer keeps refreshing meanwhile.
            s.advance(25);
            sawWindowOpenDuringTick = s.platform.dialogsFake.openNow == 1;
        };
        const size_t before = s.platform.runner.calls().size();
        d.showStatus();
        s.runUntilIdle();
        QVERIFY(sawWindowOpenDuringTick);
        // The report, the refresh it starts, and the timer's refresh at 20 s under the window.
        QCOMPARE(s.platform.runner.calls().size(), before + 3);
    }
};

QTEST_GUILESS_MAIN(RefreshTest)
#include "tst_refresh.moc"
