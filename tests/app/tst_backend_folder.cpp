// Choosing the backend's folder in the program: checked, used at once, remembered for the next
// start, and carried by the start-at-login entry.
#include <QDir>
#include <QtTest>

#include "fakes/TestSupport.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QString kLookup = QStringLiteral("command -v lumapad-mac-client ||");

// The program as an installed one finds itself at its first start from the menu entry: no
// variable, no remembered folder, the home folder as its working folder.
void startedFromTheMenuEntry(Scenario& s) {
    s.platform.systemFake.environment.remove(QStringLiteral("LUMAPAD_REPO_PATH"));
    s.platform.systemFake.cwd = s.home.path();
    s.answerStatus(false, QStringLiteral("/bin/bash: line 1: .venv/bin/activate: No such file"));
}

}  // namespace

class BackendFolderTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aChosenBackendIsUsedAtOnceAndAtTheNextStartAndLogin() {
        Scenario s;
        startedFromTheMenuEntry(s);
        AppDelegate& d = s.start();
        QVERIFY(d.launchAtLogin.setLaunchAtLoginEnabled(true).first);
        QVERIFY(s.statusLine().startsWith(QStringLiteral(
            "🟡 連線狀態：找不到後端，請選「選擇後端資料夾…」：")));
        // The line fits the menu whole for a folder like this one.
        QVERIFY(!s.statusLine().endsWith(QStringLiteral("...")));

        s.platform.dialogsFake.folderAnswers.push_back(s.repo.path());
        s.answerStatus(true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765"));
        QVERIFY(s.item().choose(MenuAction::chooseRepoFolder));
        s.advance(2);  // the reconnect's settling delay, then its status check
        QCOMPARE(s.platform.dialogsFake.folderChoosers.size(), size_t(1));
        QCOMPARE(s.platform.dialogsFake.folderChoosers[0].title, QStringLiteral("選擇後端資料夾"));
        QCOMPARE(s.platform.dialogsFake.folderChoosers[0].startFolder, s.home.path());

        QCOMPARE(d.settings.repoPath(), s.repo.path());
        QCOMPARE(s.statusLine(), QStringLiteral("🟢 連線狀態：已連線"));
        QCOMPARE(s.platform.runner.count(QStringLiteral("cd '") + s.repo.path() +
                                         QStringLiteral("' && source .venv/bin/activate && { "
                                                        "command -v lumapad-mac-client >/dev/null "
                                                        "2>&1 && lumapad-mac-client refresh")),
                 1);
        QVERIFY(s.platform.runner.calls().back().command.startsWith(
            QStringLiteral("cd '") + s.repo.path() + QStringLiteral("' && ")));
        // The folder can be opened again, where the way out stood.
        QCOMPARE(s.item().menu.items[25].action, MenuAction::openProjectFolder);
        QCOMPARE(s.alerts().back().headline, QStringLiteral("已選擇後端資料夾"));
        QCOMPARE(s.alerts().back().style, AlertStyle::informational);

        // The next start finds it by itself, and the login starts the program with it.
        const auto remembered = s.platform.prefs.value(QStringLiteral("rememberedRepoPath"));
        QCOMPARE(remembered, std::optional<PreferenceValue>(s.repo.path()));
        QCOMPARE(Settings::resolveRepoPath(s.platform.systemFake, s.platform.filesFake,
                                           s.platform.prefs),
                 (RepoPathChoice{s.repo.path(), RepoPathSource::remembered}));
        const QByteArray entry = readFileBytes(d.launchAtLogin.userLaunchAgentPath());
        QVERIFY2(entry.contains("Exec=env \"LUMAPAD_REPO_PATH=" + s.repo.path().toUtf8() + "\" "),
                 entry.constData());
    }

    void aFolderThatIsNoBackendIsRefusedSayingWhatIsMissing_data() {
        QTest::addColumn<bool>("activate");
        QTest::addColumn<bool>("clientFound");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no virtual environment")
            << false << true << QStringLiteral("這不是後端資料夾")
            << QStringLiteral(" 裡沒有 .venv/bin/activate。");
        QTest::newRow("no client in it")
            << true << false << QStringLiteral("找不到 lumapad-mac-client")
            << QStringLiteral(" 的 .venv/bin 裡和 PATH 上都沒有 lumapad-mac-client");
    }
    void aFolderThatIsNoBackendIsRefusedSayingWhatIsMissing() {
        QFETCH(bool, activate);
        QFETCH(bool, clientFound);
        QFETCH(QString, title);
        QFETCH(QString, missing);
        Scenario s;
        // Where the program looks, a folder without a backend that is there.
        const QString tried = s.home.path() + QStringLiteral("/src");
        QVERIFY(QDir().mkpath(tried));
        startedFromTheMenuEntry(s);
        s.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = tried;
        AppDelegate& d = s.start();
        QTemporaryDir other;
        if (activate) {
            QVERIFY(writeFileBytes(other.path() + QStringLiteral("/.venv/bin/activate"), ""));
        }
        s.platform.runner.answer(kLookup, {{clientFound, QStringLiteral("沒有輸出。")}});
        const int statusChecks = s.platform.runner.count(kStatusCommand);
        s.platform.dialogsFake.folderAnswers.push_back(other.path());
        QVERIFY(s.item().choose(MenuAction::chooseRepoFolder));
        s.runUntilIdle();
        // It opens where the program looks now.
        QCOMPARE(s.platform.dialogsFake.folderChoosers[0].startFolder, tried);
        QCOMPARE(s.alerts().back().headline, title);
        QVERIFY2(s.alerts().back().body.startsWith(other.path() + missing),
                 qPrintable(s.alerts().back().body));
        QCOMPARE(s.alerts().back().style, AlertStyle::warning);
        QCOMPARE(d.settings.repoPath(), tried);
        QCOMPARE(s.platform.runner.count(kStatusCommand), statusChecks);
        QCOMPARE(s.platform.prefs.value(QStringLiteral("rememberedRepoPath")), std::nullopt);
        QVERIFY(d.monitor.backendMissing);
    }

    void cancellingChangesNothing() {
        Scenario s;
        startedFromTheMenuEntry(s);
        AppDelegate& d = s.start();
        const std::size_t calls = s.platform.runner.calls().size();
        QVERIFY(s.item().choose(MenuAction::chooseRepoFolder));
        s.runUntilIdle();
        QCOMPARE(d.settings.repoPath(), s.home.path());
        QCOMPARE(s.platform.runner.calls().size(), calls);
        QVERIFY(s.alerts().empty());
    }

    void aCheckOfTheOldFolderStillRunningIsNotShownForTheNewOne() {
        Scenario s;
        startedFromTheMenuEntry(s);
        AppDelegate& d = s.make();
        d.start();  // its status check waits on the worker
        s.platform.dialogsFake.folderAnswers.push_back(s.repo.path());
        d.chooseRepoFolder();
        // Only commands in the chosen folder get a healthy answer.
        s.platform.runner.answer(QStringLiteral("cd '") + s.repo.path() + QStringLiteral("' && "),
                                 {{true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765")}});
        s.advance(2);
        QCOMPARE(s.statusLine(), QStringLiteral("🟢 連線狀態：已連線"));
        QVERIFY(!d.monitor.backendMissing);
    }
};

QTEST_GUILESS_MAIN(BackendFolderTest)
#include "tst_backend_folder.moc"
