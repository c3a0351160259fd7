// The connection mode and its guides, restart and quit.
#include <QFileInfo>
#include <QtTest>

#include "fakes/TestSupport.h"
#include "feedback/CodexApp.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

class ModesAndRestartTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void switchingTheModeTwiceReturnsWithItsOwnWindows() {
        Scenario s;
        AppDelegate& d = s.start();
        const Menu before = s.item().menu;
        const int images = s.item().imageSets;
        QVERIFY(s.item().choose(MenuAction::toggleConnectionMode));
        QVERIFY(d.settings.isOfficialConnectionMode());
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已切換到官方 ChatGPT 模式"));
        QCOMPARE(s.item().menu.items[2].title, QStringLiteral("連接模式：官方 ChatGPT"));
        QCOMPARE(s.item().menu.items[16].title, QStringLiteral("使用 Lumapad 自托管模式"));
        // Only the status line and the two mode texts differ.
        for (size_t i = 0; i < before.items.size(); ++i) {
            if (i != 1 && i != 2 && i != 16) {
                QCOMPARE(s.item().menu.items[i], before.items[i]);
            }
        }
        QCOMPARE(s.item().imageSets, images);  // the button is not redrawn
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已切換連接模式"));
        QCOMPARE(s.alerts().back().body,
                 QStringLiteral("目前模式：官方 ChatGPT。\n\n菜單欄會重點協助你保持電腦醒著、打開 "
                                "Codex App、檢查 ChatGPT Remote Ready。Lumapad "
                                "自托管服務不會被自動關閉；需要停止時可手動關停連線。"));
        QVERIFY(s.item().choose(MenuAction::toggleConnectionMode));
        QVERIFY(!d.settings.isOfficialConnectionMode());
        QCOMPARE(s.statusLine(),
                 QStringLiteral("🟡 連線狀態：已切換到 Lumapad 自托管模式"));
        QCOMPARE(s.alerts().back().body,
                 QStringLiteral("目前模式：Lumapad 自托管。\n\n菜單欄會重點協助你維持本機服務、"
                                "desktop bridge、VPS tunnel、配對 QR 和手機 App Token。"));
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 0);
        QCOMPARE(s.platform.runner.count(kStopCommand), 0);
    }

    void theGuideIsTheSameInBothModes() {
        const QString guide = QStringLiteral(
            "官方 ChatGPT 手機連接流程：\n\n1. 確認這台電腦已安裝並登入最新版 Codex App。\n2. 保持"
            "電腦醒著、在線，並讓 Codex App 持續運行。\n3. 在 Codex App 側邊欄選「Set up Codex "
            "mobile」。\n4. 用手機掃描 Codex App 顯示的 QR code。\n5. 在 ChatGPT App "
            "內確認同一個帳號和 workspace，完成連接。\n\nLumapad 自托管路徑仍然使用 VPS "
            "Relay、本機服務"
            "和手機 App Token。兩條路徑可以並行使用：普通遠程控制用官方 ChatGPT "
            "App；需要自托管、私有 Relay 或獨立交付時用 Lumapad。");
        Scenario s;
        AppDelegate& d = s.start();
        for (bool official : {false, true}) {
            d.settings.setOfficialConnectionMode(official);
            QVERIFY(s.item().choose(MenuAction::showChatGPTRemoteGuide));
            QCOMPARE(s.alerts().back().headline, QStringLiteral("官方 ChatGPT 連接說明"));
            QCOMPARE(s.alerts().back().body, guide);
            QCOMPARE(s.alerts().back().style, AlertStyle::informational);
        }
    }

    // The "Codex App：" row and 打開 Codex App find the application by the same rule: a desktop
    // entry, else a program on PATH.
    void theCodexAppRowAndItsEntryAgree_data() {
        QTest::addColumn<QStringList>(
            "files");  // "<path under home>|<content>", "x" marks a program
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("started");  // HOME: the scenario's home
        const QString entry = QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Codex\nExec=/opt/codex/Codex %U\n");
        QTest::newRow("nothing installed")
            << QStringList{} << QStringLiteral("Codex App：需檢查 未安裝") << QStringList{};
        QTest::newRow("the user's desktop entry")
            << QStringList{QStringLiteral(".local/share/applications/codex.desktop|") + entry}
            << QStringLiteral("Codex App：OK 已安裝：codex.desktop")
            << QStringList{QStringLiteral("/opt/codex/Codex")};
        QTest::newRow("a system entry by another id, its Name[..] and quoting")
            << QStringList{QStringLiteral("system-share/applications/com.openai.Codex.desktop|"
                                          "# c\n[Desktop Entry]\nName[zh_TW]=x\nName=Codex "
                                          "App\nType=Application\nExec=\"HOME/my apps/codex\" "
                                          "--from-menu %F\n[Other]\nName=y\n"),
                           QStringLiteral("my apps/codex|x")}
            << QStringLiteral("Codex App：OK 已安裝：com.openai.Codex.desktop")
            << QStringList{QStringLiteral("HOME/my apps/codex"), QStringLiteral("--from-menu")};
        QTest::newRow("a user's Hidden entry hides the system's")
            << QStringList{QStringLiteral(".local/share/applications/codex.desktop|[Desktop "
                                          "Entry]\nType=Application\nName=Codex\nHidden=true\n"),
                           QStringLiteral("system-share/applications/codex.desktop|") + entry}
            << QStringLiteral("Codex App：需檢查 未安裝") << QStringList{};
        QTest::newRow("an entry whose TryExec is gone")
            << QStringList{QStringLiteral(".local/share/applications/codex.desktop|") + entry +
                           QStringLiteral("TryExec=/nowhere/Codex\n")}
            << QStringLiteral("Codex App：需檢查 未安裝") << QStringList{};
        QTest::newRow("an entry of another application")
            << QStringList{QStringLiteral(".local/share/applications/codex-notes.desktop|[Desktop "
                                          "Entry]\nType=Application\nName=Codex Notes\nExec=n\n")}
            << QStringLiteral("Codex App：需檢查 未安裝") << QStringList{};
        QTest::newRow("a program on PATH") << QStringList{QStringLiteral("bin/codex-app|x")}
                                           << QStringLiteral("Codex App：OK 已安裝：codex-app")
                                           << QStringList{QStringLiteral("HOME/bin/codex-app")};
        QTest::newRow("the Codex CLI is not the App")
            << QStringList{QStringLiteral("bin/codex|x")}
            << QStringLiteral("Codex App：需檢查 未安裝") << QStringList{};
    }
    void theCodexAppRowAndItsEntryAgree() {
        QFETCH(QStringList, files);
        QFETCH(QString, row);
        QFETCH(QStringList, started);
        Scenario s;
        const QString home = s.home.path();
        for (const QString& file : files) {
            const QString path = home + u'/' + file.section(u'|', 0, 0);
            QString content = file.section(u'|', 1);
            const bool program = content == QStringLiteral("x");
            content.replace(QStringLiteral("HOME"), home);
            QVERIFY(writeFileBytes(path, program ? QByteArray("#!/bin/sh\n") : content.toUtf8()));
            if (program) {
                QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
            }
        }
        AppDelegate& d = s.start();
        QCOMPARE(d.monitor.codexAppSummary, row);
        QCOMPARE(s.item().itemStartingWith(QStringLiteral("Codex App："))->title, row);
        s.alerts().clear();
        d.openCodexApp();
        if (started.isEmpty()) {
            QVERIFY(s.platform.launcherFake.started.empty());
            QCOMPARE(s.alerts().back().headline, QStringLiteral("未找到 Codex App"));
            QCOMPARE(
                s.alerts().back().body,
                QStringLiteral("請先安裝最新版 Codex App：應用程式選單裡沒有 Codex 的桌面項目，"
                               "PATH 上也沒有 codex-app。官方 ChatGPT 手機遠程連接需要這台電腦"
                               "上運行 Codex App，不能只靠 CLI 或 IDE 啟動。"));
            QCOMPARE(s.alerts().back().style, AlertStyle::warning);
            return;
        }
        QVERIFY(s.alerts().empty());
        started.replaceInStrings(QStringLiteral("HOME"), home);
        QCOMPARE(s.platform.launcherFake.started.size(), size_t(1));
        QCOMPARE(s.platform.launcherFake.started[0].first, started);
    }

    void desktopExecArguments_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QVariant>("arguments");  // a QStringList, or none: refused
        QTest::newRow("file codes dropped")
            << "app %U --x %f" << QVariant(QStringList{"app", "--x"});
        QTest::newRow("quoted blanks and escapes")
            << "\"/opt/my app/run\" \"a \\\"b\\\" \\$c \\\\d\""
            << QVariant(QStringList{"/opt/my app/run", "a \"b\" $c \\d"});
        QTest::newRow("icon, name, entry and per cent")
            << "app %i --title=%c %k 100%%"
            << QVariant(QStringList{"app", "--icon", "codex", "--title=Codex", "/e/codex.desktop",
                                    "100%"});
        QTest::newRow("an unknown field code is refused") << "app %z" << QVariant();
        QTest::newRow("an open quote is refused") << "\"app --x" << QVariant();
        QTest::newRow("nothing to run is refused") << " %U " << QVariant();
    }
    void desktopExecArguments() {
        QFETCH(QString, exec);
        QFETCH(QVariant, arguments);
        const std::optional<QStringList> got =
            lumapad::desktopExecArguments(exec, QStringLiteral("Codex"), QStringLiteral("codex"),
                                          QStringLiteral("/e/codex.desktop"));
        if (arguments.isNull()) {
            QVERIFY(!got);
        } else {
            QCOMPARE(got, std::optional(arguments.toStringList()));
        }
    }

    void theProjectFolderIsOpenedWithoutAnExistenceTest() {
        Scenario s;
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
            QStringLiteral("/no/such/folder");
        AppDelegate& d = s.make();
        d.openProjectFolder();
        QCOMPARE(s.platform.launcherFake.opened, QStringList{QStringLiteral("/no/such/folder")});
        QVERIFY(s.alerts().empty());
    }

    void aRestartWhoseLaunchFailsChangesNothing() {
        Scenario s;
        AppDelegate& d = s.start();
        s.platform.launcherFake.launchError = QStringLiteral("No such file or directory");
        const Menu menu = s.item().menu;
        QVERIFY(s.item().choose(MenuAction::restartMenuClient));
        QCOMPARE(s.alerts().back().headline, QStringLiteral("重新啟動失敗"));
        QCOMPARE(s.alerts().back().body,
                 QStringLiteral("無法重新打開 Lumapad 菜單欄：No such file or directory"));
        QCOMPARE(s.alerts().back().style, AlertStyle::warning);
        QCOMPARE(s.platform.main.terminateRequests(), 0);
        QCOMPARE(s.platform.runner.count(kStopCommand), 0);
        QCOMPARE(s.item().menu, menu);
        QCOMPARE(s.platform.main.liveTimerCount(), 1);
        QVERIFY(d.keepAwake.active());
    }

    void aRestartLaunchesTheBundleAndRunsTheFullTermination() {
        Scenario s;
        s.platform.filesFake.path = QStringLiteral("/repo/dist/lumapad-menu-client/bin");
        s.platform.filesFake.executable =
            QStringLiteral("/repo/dist/lumapad-menu-client/bin/LumapadMenuClient");
        AppDelegate& d = s.start();
        QVERIFY(s.item().choose(MenuAction::restartMenuClient));
        // The application folder as the repository has it; on Linux only the program counts.
        QCOMPARE(
            s.platform.launcherFake.launches,
            QStringList{s.repo.path() +
                        QStringLiteral("/dist/lumapad-menu-client | "
                                       "/repo/dist/lumapad-menu-client/bin/LumapadMenuClient")});
        QCOMPARE(s.platform.main.terminateRequests(), 1);
        QCOMPARE(s.platform.runner.count(kStopCommand), 1);
        QVERIFY(!d.keepAwake.active());
        QCOMPARE(s.platform.pathMonitor->cancels, 1);
        QVERIFY(s.alerts().empty());
    }
};

QTEST_GUILESS_MAIN(ModesAndRestartTest)
#include "tst_modes_and_restart.moc"
