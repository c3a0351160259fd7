// The keep-awake holds and their switch; the start-at-login switch.
#include <QFile>
#include <QtTest>

#include "fakes/TestSupport.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

Q_DECLARE_METATYPE(lumapad::PowerHoldStanding)

class KeepAwakeAndLoginTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void holdsAreTakenOnceInOrderAndGivenBackTogether() {
        Scenario s;
        AppDelegate& d = s.start();
        QVERIFY(d.keepAwake.active());
        QCOMPARE(s.platform.holds.createCalls, 2);
        QCOMPARE(s.platform.holds.held.at(d.keepAwake.displayHoldID()).kind,
                 HoldKind::displaySleep);
        QCOMPARE(s.platform.holds.held.at(d.keepAwake.systemHoldID()).kind, HoldKind::idleSleep);
        QVERIFY(d.keepAwake.displayHoldID() < d.keepAwake.systemHoldID());  // created in that order
        for (const auto& [id, hold] : s.platform.holds.held) {
            QCOMPARE(hold.name, QStringLiteral("Lumapad 讓電腦保持醒著，以維持手機橋接連線"));
        }
        d.keepAwake.ensure();
        QCOMPARE(s.platform.holds.createCalls, 2);

        // A failing status command lets the machine sleep; the next good one holds it again.
        s.answerStatus(false, QStringLiteral("[FAIL] Mac service"));
        s.advance(20);
        QVERIFY(!d.keepAwake.active());
        QVERIFY(s.platform.holds.held.empty());
        QCOMPARE(d.keepAwake.displayHoldID(), 0u);
        QCOMPARE(d.keepAwake.systemHoldID(), 0u);
        s.answerStatus(true, QStringLiteral("[OK] Mac service"));
        s.advance(20);
        QVERIFY(d.keepAwake.active());
        QCOMPARE(s.platform.holds.held.size(), size_t(2));
    }

    void aFailedSecondHoldGivesTheFirstBack() {
        Scenario s;
        s.platform.holds.failingKinds = {HoldKind::idleSleep};
        AppDelegate& d = s.start();
        QVERIFY(!d.keepAwake.active());
        QVERIFY(s.platform.holds.held.empty());
        QCOMPARE(s.platform.holds.released.size(), size_t(1));
        QCOMPARE(d.keepAwake.displayHoldID(), 0u);
        // Silent: no window, no notification.
        QVERIFY(s.alerts().empty());
        QVERIFY(s.platform.notifierFake.posts.empty());
    }

    void keepAwakeSwitch_data() {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("keepAwakeBefore");
        QTest::addColumn<bool>("heldAfter");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QString>("title");
        QTest::newRow("on while auto-connect is off holds nothing")
            << false << false << false << QStringLiteral("🔴 連線狀態：保持喚醒已開啟")
            << QStringLiteral("已開啟保持喚醒");
        QTest::newRow("on with auto-connect holds")
            << true << false << true << QStringLiteral("🟡 連線狀態：保持喚醒已開啟")
            << QStringLiteral("已開啟保持喚醒");
        QTest::newRow("off releases")
            << true << true << false << QStringLiteral("🟡 連線狀態：保持喚醒已關閉")
            << QStringLiteral("已關閉保持喚醒");
    }
    void keepAwakeSwitch() {
        QFETCH(bool, autoConnect);
        QFETCH(bool, keepAwakeBefore);
        QFETCH(bool, heldAfter);
        QFETCH(QString, statusLine);
        QFETCH(QString, title);
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), autoConnect);
        s.platform.prefs.setBool(QStringLiteral("keepAwakeEnabled"), keepAwakeBefore);
        AppDelegate& d = s.start();
        QVERIFY(s.item().choose(MenuAction::toggleKeepAwake));
        QCOMPARE(d.settings.isKeepAwakeEnabled(), !keepAwakeBefore);
        QCOMPARE(d.keepAwake.active(), heldAfter);
        QCOMPARE(s.platform.holds.held.size(), size_t(heldAfter ? 2 : 0));
        QCOMPARE(s.statusLine(), statusLine);
        QCOMPARE(s.alerts().back().headline, title);
        QCOMPARE(s.alerts().back().style, AlertStyle::informational);
        QCOMPARE(
            s.item().itemStartingWith(QStringLiteral("保持喚醒："))->title,
            heldAfter ? QStringLiteral("保持喚醒：已開啟") : QStringLiteral("保持喚醒：已關閉"));
    }

    // 保持喚醒：已開啟 only when the desktop granted both holds; the ids alone are no hold.
    void theKeepAwakeRowSaysWhatTheDesktopAnswered_data() {
        QTest::addColumn<PowerHoldStanding>("display");
        QTest::addColumn<PowerHoldStanding>("system");
        QTest::addColumn<QString>("row");
        using P = PowerHoldStanding;
        QTest::newRow("both granted") << P::granted << P::granted << "保持喚醒：已開啟";
        QTest::newRow("still asking") << P::granted << P::asking << "保持喚醒：正在向系統請求…";
        QTest::newRow("a session without a keep-awake service")
            << P::noService << P::noService << "保持喚醒：未生效（這個桌面沒有保持喚醒的服務）";
        QTest::newRow("one refused, one without a service")
            << P::noService << P::refused << "保持喚醒：未生效（系統拒絕了請求）";
    }
    void theKeepAwakeRowSaysWhatTheDesktopAnswered() {
        QFETCH(PowerHoldStanding, display);
        QFETCH(PowerHoldStanding, system);
        QFETCH(QString, row);
        Scenario s;
        FakePowerHolds& holds = s.platform.holds;
        holds.standingOfKind[HoldKind::displaySleep] = PowerHoldStanding::asking;
        holds.standingOfKind[HoldKind::idleSleep] = PowerHoldStanding::asking;
        AppDelegate& d = s.start();
        QVERIFY(d.keepAwake.active());
        const auto shown = [&] {
            return s.item().itemStartingWith(QStringLiteral("保持喚醒："))->title;
        };
        QCOMPARE(shown(), QStringLiteral("保持喚醒：正在向系統請求…"));
        // The answers come later; the menu follows, the status line as it was.
        const QString status = s.statusLine();
        holds.answerHoldsOf(HoldKind::displaySleep, display);
        holds.answerHoldsOf(HoldKind::idleSleep, system);
        QCOMPARE(shown(), row);
        QCOMPARE(s.statusLine(), status);
        // Released (a failed status): off, whatever the desktop would say.
        s.answerStatus(false, QStringLiteral("down"));
        s.advance(20);
        QCOMPARE(shown(), QStringLiteral("保持喚醒：已關閉"));
    }

    void startAtLoginWritesAnAutostartEntryAndRemovesTheLegacyOne() {
        Scenario s;
        AppDelegate& d = s.start();
        const QString entry = d.launchAtLogin.userLaunchAgentPath();
        QCOMPARE(entry,
                 s.home.path() +
                     QStringLiteral("/.config/autostart/com.orbelin.lumapad.menuclient.desktop"));
        const QString legacy = d.launchAtLogin.legacyUserLaunchAgentPath();
        QVERIFY(writeFileBytes(legacy, "[Desktop Entry]\n"));
        QVERIFY(d.launchAtLogin.isLaunchAtLoginEnabled());  // the legacy file alone counts

        QVERIFY(s.item().choose(MenuAction::toggleLaunchAtLogin));
        QVERIFY(!QFile::exists(legacy));
        QVERIFY(!d.launchAtLogin.isLaunchAtLoginEnabled());
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已關閉開機自動啟動"));
        QCOMPARE(
            s.alerts().back().body,
            QStringLiteral("已關閉開機自動啟動；目前這個菜單欄應用會繼續執行，直到你手動退出。"));

        QVERIFY(s.item().choose(MenuAction::toggleLaunchAtLogin));
        QVERIFY(QFile::exists(entry));
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已開啟開機自動啟動"));
        QCOMPARE(s.alerts().back().body,
                 QStringLiteral("已保存開機自動啟動設定，會在下次登入或重開機後生效。"));
        QCOMPARE(s.alerts().back().style, AlertStyle::informational);
        QVERIFY(readFileBytes(entry).contains("\nTryExec=/opt/lumapad/bin/LumapadMenuClient\n"));
        // The check mark follows at the next rebuild, which the reconnect brings.
        s.advance(2);
        QCOMPARE(s.item().menu.items[13].checked, std::optional<bool>(true));
        // Auto-connect is on: each switch also reconnected, without a window of its own.
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 2);
    }

    // At login the session gives the program neither LUMAPAD_REPO_PATH nor a working folder in
    // the repository: only a bundle inside <repo>/dist/ finds it again by itself.
    void theEntryCarriesTheFolderUnlessTheBundleFindsIt_data() {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<QString>("bundle");  // REPO: the scenario's repository
        QTest::addColumn<bool>("carried");
        QTest::newRow("from the variable") << true << QStringLiteral("/usr/bin") << true;
        QTest::newRow("from the working folder") << false << QStringLiteral("/usr/bin") << true;
        QTest::newRow("from the bundle's place")
            << false << QStringLiteral("REPO/dist/lumapad-menu-client/bin") << false;
        QTest::newRow("from an older version's bundle")
            << false << QStringLiteral("REPO/dist/Lumapad Menu Client.app") << false;
    }
    void theEntryCarriesTheFolderUnlessTheBundleFindsIt() {
        QFETCH(bool, variable);
        QFETCH(QString, bundle);
        QFETCH(bool, carried);
        Scenario s;
        if (!variable) {
            s.platform.systemFake.environment.remove(QStringLiteral("LUMAPAD_REPO_PATH"));
        }
        s.platform.systemFake.cwd = s.repo.path();
        s.platform.filesFake.path = bundle.replace(QStringLiteral("REPO"), s.repo.path());
        AppDelegate& d = s.make();
        QCOMPARE(d.settings.repoPath(), s.repo.path());
        QVERIFY(d.launchAtLogin.setLaunchAtLoginEnabled(true).first);
        const QString exec = carried
                                 ? QStringLiteral(
                                       "Exec=env \"LUMAPAD_REPO_PATH=%1\" "
                                       "\"/opt/lumapad/bin/LumapadMenuClient\"\n")
                                       .arg(s.repo.path())
                                 : QStringLiteral("Exec=\"/opt/lumapad/bin/LumapadMenuClient\"\n");
        const QString written =
            QString::fromUtf8(readFileBytes(d.launchAtLogin.userLaunchAgentPath()));
        QVERIFY2(written.contains(exec), qPrintable(written));
    }

    // An older version's entry names the icon by its old name and starts the program from the
    // old application folder, which make-app-dir.sh removes.
    void anOlderVersionsEntryIsRewrittenAtStartUp_data() {
        QTest::addColumn<bool>("legacyLabel");
        QTest::addColumn<QByteArray>("icon");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("older version's entry") << false << QByteArray("LumapadMacClient") << true;
        QTest::newRow("older version's entry under the legacy label")
            << true << QByteArray("LumapadMacClient") << true;
        QTest::newRow("this version's entry stays as it is")
            << false << QByteArray("com.orbelin.lumapad.menuclient") << false;
    }
    void anOlderVersionsEntryIsRewrittenAtStartUp() {
        QFETCH(bool, legacyLabel);
        QFETCH(QByteArray, icon);
        QFETCH(bool, rewritten);
        Scenario s;
        AppDelegate& d = s.make();
        const QString path = legacyLabel ? d.launchAtLogin.legacyUserLaunchAgentPath()
                                         : d.launchAtLogin.userLaunchAgentPath();
        const QByteArray old =
            "[Desktop Entry]\r\nType=Application\r\nTryExec=/r/dist/Lumapad "
            "Menu Client.app/Contents/MacOS/LumapadMenuClient\r\nIcon=" +
            icon + "\r\n";
        QVERIFY(writeFileBytes(path, old));
        d.start();
        s.runUntilIdle();
        QCOMPARE(QFile::exists(d.launchAtLogin.legacyUserLaunchAgentPath()),
                 legacyLabel && !rewritten);
        const QByteArray now = readFileBytes(d.launchAtLogin.userLaunchAgentPath());
        if (!rewritten) {
            QCOMPARE(now, old);
            return;
        }
        QVERIFY2(now.contains("\nIcon=com.orbelin.lumapad.menuclient\n"), now.constData());
        QVERIFY2(now.contains("\nTryExec=/opt/lumapad/bin/LumapadMenuClient\n"), now.constData());
        QVERIFY2(now.contains(s.repo.path().toUtf8()), now.constData());
        QVERIFY(s.alerts().empty());  // silently
    }

    void startAtLoginWhileAutoConnectIsOffRedrawsTheDisabledState() {
        Scenario s;
        s.platform.prefs.setBool(QStringLiteral("autoConnectEnabled"), false);
        s.platform.entryStyle = LoginEntryStyle::launchdPropertyList;
        AppDelegate& d = s.start();
        QCOMPARE(d.launchAtLogin.userLaunchAgentPath(),
                 s.home.path() +
                     QStringLiteral("/Library/LaunchAgents/com.orbelin.lumapad.menuclient.plist"));
        QVERIFY(s.item().choose(MenuAction::toggleLaunchAtLogin));
        QVERIFY(readFileBytes(d.launchAtLogin.userLaunchAgentPath()).startsWith("<?xml"));
        QCOMPARE(s.platform.runner.calls().size(), size_t(0));
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已停用，不會啟動背景服務"));
    }

    void aFolderThatCannotBeCreatedGivesTheErrorWindow() {
        // A file in the folder's place fails for every user, root included.
        Scenario s;
        AppDelegate& d = s.start();
        // A file where the autostart folder should be.
        QVERIFY(writeFileBytes(s.home.path() + QStringLiteral("/.config/autostart"), "x"));
        QVERIFY(s.item().choose(MenuAction::toggleLaunchAtLogin));
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已開啟開機自動啟動"));
        QCOMPARE(s.alerts().back().style, AlertStyle::warning);
        QVERIFY(s.alerts().back().body.contains(QStringLiteral("autostart")));
        QVERIFY(!d.launchAtLogin.isLaunchAtLoginEnabled());
    }

    void aFileThatCannotBeWrittenIsReported() {
        Scenario s;
        AppDelegate& d = s.make();
        // A non-empty folder in the entry's place cannot be replaced by a file, whoever we are.
        QVERIFY(QDir().mkpath(d.launchAtLogin.userLaunchAgentPath() + QStringLiteral("/blocker")));
        const auto [ok, message] = d.launchAtLogin.setLaunchAtLoginEnabled(true);
        QVERIFY(!ok);
        QVERIFY2(message.startsWith(QStringLiteral("無法寫入 ")), qPrintable(message));
    }

    void bundlePathRules_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QVariant>("executable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bundle ending in .app")
            << QStringLiteral("/x/Lumapad.app")
            << QVariant(QStringLiteral("/y/Other.app/Contents/MacOS/A"))
            << QStringLiteral("/x/Lumapad.app");
        QTest::newRow("cut after .app of the executable")
            << QStringLiteral("/x") << QVariant(QStringLiteral("/x/A.app/Contents/MacOS/A"))
            << QStringLiteral("/x/A.app");
        QTest::newRow("last .app wins")
            << QStringLiteral("/x") << QVariant(QStringLiteral("/a/B.app/c/D.app/Contents/MacOS/D"))
            << QStringLiteral("/a/B.app/c/D.app");
        QTest::newRow("no executable: the repository's application folder")
            << QStringLiteral("/x") << QVariant()
            << QStringLiteral("REPO/dist/lumapad-menu-client");
    }
    void bundlePathRules() {
        QFETCH(QString, bundle);
        QFETCH(QVariant, executable);
        QFETCH(QString, expected);
        Scenario s;
        s.platform.filesFake.path = bundle;
        s.platform.filesFake.executable =
            executable.isNull() ? std::nullopt : std::optional<QString>(executable.toString());
        AppDelegate& d = s.make();
        expected.replace(QStringLiteral("REPO"), s.repo.path());
        QCOMPARE(d.launchAtLogin.currentAppBundlePath(), expected);
        if (executable.isNull()) {
            QCOMPARE(
                d.launchAtLogin.currentExecutablePath(),
                s.repo.path() + QStringLiteral("/dist/lumapad-menu-client/bin/LumapadMenuClient"));
        }
    }
};

QTEST_GUILESS_MAIN(KeepAwakeAndLoginTest)
#include "tst_keepawake_and_login.moc"
