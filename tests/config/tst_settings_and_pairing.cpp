// The settings dialog and its save flow, the pairing window, and the live session snapshot.
#include <sys/stat.h>
#include <QtTest>

#include "config/EnvKeys.h"
#include "config/EnvText.h"
#include "fakes/TestSupport.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

using Outcome = LocalServiceReply::Outcome;
Q_DECLARE_METATYPE(lumapad::LocalServiceReply::Outcome)

namespace {

// An answer for the settings dialog: press `button` after applying `edits` (key -> new text).
auto pressing(int button, std::map<QString, QString> edits = {}) {
    return [button, edits](const SettingsForm& form, const std::function<void(MenuAction)>&) {
        SettingsFormResult result;
        result.button = button;
        for (const SettingsElement& element : form.elements) {
            if (element.kind == SettingsElement::Kind::row) {
                result.fieldTexts[element.field.key] = element.field.text;
            }
        }
        for (const auto& [key, text] : edits) {
            result.fieldTexts[key] = text;
        }
        return result;
    };
}

std::vector<SettingsField> fieldsOf(const SettingsForm& form) {
    std::vector<SettingsField> fields;
    for (const SettingsElement& element : form.elements) {
        if (element.kind == SettingsElement::Kind::row) {
            fields.push_back(element.field);
        }
    }
    return fields;
}

}  // namespace

class SettingsAndPairingTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theFormShowsItsFourteenElementsInOrder() {
        Scenario s;
        AppDelegate& d = s.start();
        d.showSettings();
        QCOMPARE(s.platform.dialogsFake.settingsForms.size(), size_t(1));
        const SettingsForm& form = s.platform.dialogsFake.settingsForms[0];
        QCOMPARE(form.alert.headline, QStringLiteral("Lumapad 連線與桌面設定"));
        QCOMPARE(form.alert.body,
                 QStringLiteral("這裡調整的是手機連線入口、電腦"
                                "本機服務以及預設工作目錄。保存後會自動重新檢查連線。"));
        QCOMPARE(form.alert.buttons,
                 (QStringList{QStringLiteral("保存並刷新"), QStringLiteral("打開 .env"),
                              QStringLiteral("取消")}));
        using K = SettingsElement::Kind;
        const std::vector<std::pair<K, QString>> expected = {
            {K::sectionLabel, QStringLiteral("手機配對")},
            {K::hint, QStringLiteral("第一次把手機接到這台電腦時，先在菜單欄顯示配對 QR，再用 "
                                     "iPhone 系統相機掃描即可自動帶入連線資訊。")},
            {K::button, QStringLiteral("顯示手機配對 QR")},
            {K::sectionLabel, QStringLiteral("連線")},
            {K::row, QStringLiteral("手機連線 API URL")},
            {K::row, QStringLiteral("手機 App Token")},
            {K::row, QStringLiteral("電腦本機 Token")},
            {K::sectionLabel, QStringLiteral("專案")},
            {K::row, QStringLiteral("專案根目錄")},
            {K::hint, QStringLiteral("專案根目錄用來限定手機端可瀏覽、讀取和展示的項目範圍。手機端"
                                     "新增項目只輸入名稱時，也會放到這個根目錄下。建議設為存放客戶"
                                     "項目的上層資料夾，例如 ~/APPtest 或你的工作區根目錄。")},
            {K::sectionLabel, QStringLiteral("語音輸入")},
            {K::row, QStringLiteral("OpenAI API Key")},
            {K::hint, QStringLiteral("OPENAI_API_KEY 只用在手機端的語音轉文字。桌面 Codex "
                                     "會話的模型、推理級別與權限仍以桌面端目前設定為準。")},
            {K::hint,
             QStringLiteral("建議分開管理兩個 Token：手機 App 用 LUMAPAD_APP_API_TOKEN；電腦"
                            "本機服務用 LUMAPAD_MAC_SERVICE_TOKEN。")},
        };
        QCOMPARE(form.elements.size(), expected.size());
        std::vector<int> hintLines;
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(form.elements[i].kind, expected[i].first);
            QCOMPARE(form.elements[i].text, expected[i].second);
            if (form.elements[i].kind == K::hint) {
                hintLines.push_back(form.elements[i].lines);
            }
        }
        QCOMPARE(hintLines, (std::vector<int>{2, 3, 3, 2}));
        QCOMPARE(form.elements[2].action, MenuAction::showPairingQR);
        const auto fields = fieldsOf(form);
        QCOMPARE(fields.size(), size_t(5));
        // No .env: the placeholder URL and the home folder as texts, the rest empty; tokens and
        // the speech key masked.
        QCOMPARE(fields[0].text, kPlaceholderPublicApiUrl);
        QCOMPARE(fields[0].placeholder, kPlaceholderPublicApiUrl);
        QCOMPARE(fields[3].text, s.home.path());
        QCOMPARE(fields[3].placeholder, s.home.path());
        QCOMPARE((std::vector<bool>{fields[0].secure, fields[1].secure, fields[2].secure,
                                    fields[3].secure, fields[4].secure}),
                 (std::vector<bool>{false, true, true, false, true}));
        QCOMPARE(fields[1].placeholder, QStringLiteral("手機端 API Token"));
        QCOMPARE(fields[2].placeholder, QStringLiteral("電腦本機服務 Token"));
        QCOMPARE(fields[4].placeholder, QStringLiteral("OpenAI API Key"));
    }

    void savingWithoutEditsIntoANewFileWritesTheDefaults() {
        Scenario s;
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(pressing(0));
        d.showSettings();
        const QByteArray expected =
            "LUMAPAD_APP_API_TOKEN=\n\nLUMAPAD_MAC_SERVICE_TOKEN=\n\n"
            "LUMAPAD_PROJECT_ROOT=" +
            s.home.path().toUtf8() +
            "\n\nLUMAPAD_PUBLIC_API_URL=" + kPlaceholderPublicApiUrl.toUtf8() +
            "\n\nOPENAI_API_KEY=\n";
        QCOMPARE(readFileBytes(s.repo.path() + QStringLiteral("/.env")), expected);
        s.advance(2);
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("設定已保存並開始重新檢查"));
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 1);
    }

    void legacyTokensAreShownAndSavedUnderTheCurrentNames() {
        Scenario s;
        s.writeEnv(
            "# keep me\nTAVREL_APP_API_TOKEN=old-app\nTAVREL_MAC_SERVICE_TOKEN=old-mac\n"
            "LUMAPAD_PROJECT_ROOT=\n");
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(
            pressing(0, {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("  sk-typed  ")}}));
        d.showSettings();
        const auto fields = fieldsOf(s.platform.dialogsFake.settingsForms[0]);
        QCOMPARE(fields[1].text, QStringLiteral("old-app"));
        QCOMPARE(fields[2].text, QStringLiteral("old-mac"));
        QCOMPARE(fields[3].text, QString());  // present and empty: no fallback to home
        const QByteArray saved = readFileBytes(s.repo.path() + QStringLiteral("/.env"));
        QVERIFY(saved.startsWith(
            "# keep me\nTAVREL_APP_API_TOKEN=old-app\nTAVREL_MAC_SERVICE_TOKEN=old-mac\n"
            "LUMAPAD_PROJECT_ROOT=\n"));
        QVERIFY(saved.contains("\nLUMAPAD_APP_API_TOKEN=old-app\n"));
        QVERIFY(saved.contains("\nLUMAPAD_MAC_SERVICE_TOKEN=old-mac\n"));
        QVERIFY(saved.endsWith("\nOPENAI_API_KEY=sk-typed\n"));  // trimmed
    }

    // Another program (a token rotation, a script that adds a key) writes .env while the dialog
    // is open; "保存並刷新" must not put back what the dialog showed in fields the user left
    // alone.
    void outsideChangesWhileTheDialogIsOpenAreKept_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("meanwhile");  // empty: nothing changes outside
        QTest::addColumn<QStringList>("edits");     // KEY=text typed by the user
        QTest::addColumn<QByteArray>("after");
        const QByteArray start =
            "# backend\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n"
            "LUMAPAD_APP_API_TOKEN=app-1\nLUMAPAD_MAC_SERVICE_TOKEN=mac-1\n"
            "LUMAPAD_PROJECT_ROOT=/src\n";
        const QByteArray rotated =
            "# backend\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n"
            "LUMAPAD_APP_API_TOKEN=app-2\nLUMAPAD_MAC_SERVICE_TOKEN=mac-1\n"
            "LUMAPAD_PROJECT_ROOT=/src\nOPENAI_API_KEY=sk-added\n";
        QTest::newRow("rotated token and added key kept")
            << start << rotated << QStringList{}
            << QByteArray(
                   "# backend\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n"
                   "LUMAPAD_APP_API_TOKEN=app-2\nLUMAPAD_MAC_SERVICE_TOKEN=mac-1\n"
                   "LUMAPAD_PROJECT_ROOT=/src\nOPENAI_API_KEY=sk-added\n");
        QTest::newRow("a field the user changed wins, the others keep the file's")
            << start << rotated
            << QStringList{"LUMAPAD_APP_API_TOKEN= app-typed ", "LUMAPAD_PROJECT_ROOT=/work"}
            << QByteArray(
                   "# backend\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n"
                   "LUMAPAD_APP_API_TOKEN=app-typed\nLUMAPAD_MAC_SERVICE_TOKEN=mac-1\n"
                   "LUMAPAD_PROJECT_ROOT=/work\nOPENAI_API_KEY=sk-added\n");
        QTest::newRow("retyping the value shown counts as unchanged")
            << start << rotated << QStringList{"LUMAPAD_APP_API_TOKEN=app-1"}
            << QByteArray(
                   "# backend\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n"
                   "LUMAPAD_APP_API_TOKEN=app-2\nLUMAPAD_MAC_SERVICE_TOKEN=mac-1\n"
                   "LUMAPAD_PROJECT_ROOT=/src\nOPENAI_API_KEY=sk-added\n");
        QTest::newRow("a key removed outside is saved as a fresh dialog would show it")
            << start
            << QByteArray(
                   "# backend\nLUMAPAD_APP_API_TOKEN=app-1\n"
                   "LUMAPAD_MAC_SERVICE_TOKEN=mac-1\nLUMAPAD_PROJECT_ROOT=/src\n")
            << QStringList{}
            << QByteArray(
                   "# backend\nLUMAPAD_APP_API_TOKEN=app-1\n"
                   "LUMAPAD_MAC_SERVICE_TOKEN=mac-1\nLUMAPAD_PROJECT_ROOT=/src\n"
                   "\nLUMAPAD_PUBLIC_API_URL=" +
                   kPlaceholderPublicApiUrl.toUtf8() + "\n\nOPENAI_API_KEY=\n");
    }
    void outsideChangesWhileTheDialogIsOpenAreKept() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, meanwhile);
        QFETCH(QStringList, edits);
        QFETCH(QByteArray, after);
        Scenario s;
        s.writeEnv(before);
        AppDelegate& d = s.start();
        std::map<QString, QString> typed;
        for (const QString& edit : edits) {
            typed[edit.section(u'=', 0, 0)] = edit.section(u'=', 1);
        }
        s.platform.dialogsFake.settingsAnswers.push_back(
            [&, answer = pressing(0, typed)](const SettingsForm& form,
                                             const std::function<void(MenuAction)>& onAction) {
                if (!meanwhile.isEmpty()) {
                    s.writeEnv(meanwhile);
                }
                return answer(form, onAction);
            });
        d.showSettings();
        QCOMPARE(readFileBytes(s.repo.path() + QStringLiteral("/.env")), after);
    }

    void withoutOutsideChangesTheSaveIsTheFieldsAlone_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("all five keys, CR LF ends") << QByteArray(
            "LUMAPAD_PUBLIC_API_URL=https://r.example\r\nLUMAPAD_APP_API_TOKEN=a\r\n"
            "LUMAPAD_MAC_SERVICE_TOKEN=m\r\nLUMAPAD_PROJECT_ROOT=/p\r\n"
            "OPENAI_API_KEY=k\r\n");
        QTest::newRow("legacy keys, blanks around values")
            << QByteArray("TAVREL_APP_API_TOKEN= old \nexport X=1\nTAVREL_PROJECT_ROOT=/old");
        QTest::newRow("empty file") << QByteArray();
    }
    void withoutOutsideChangesTheSaveIsTheFieldsAlone() {
        QFETCH(QByteArray, before);
        Scenario s;
        s.writeEnv(before);
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(
            pressing(0, {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("typed")}}));
        d.showSettings();
        // The save as it was made from the fields alone.
        std::map<QString, QString> fields;
        for (const SettingsField& field : fieldsOf(s.platform.dialogsFake.settingsForms[0])) {
            fields[field.key] = field.text;
        }
        fields[QStringLiteral("OPENAI_API_KEY")] = QStringLiteral("typed");
        QCOMPARE(readFileBytes(s.repo.path() + QStringLiteral("/.env")),
                 applyEnvValues(QString::fromUtf8(before), fields).toUtf8());
    }

    void aHugeEnvOpensTheDialogAtOnceAndIsNotReplaced() {
        Scenario s;
        const QString envPath = s.repo.path() + QStringLiteral("/.env");
        {
            QFile file(envPath);
            QVERIFY(file.open(QIODevice::WriteOnly) &&
                    file.write("LUMAPAD_APP_API_TOKEN=a\n") > 0 && file.resize(qint64(1) << 30));
        }
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(pressing(0));
        d.showSettings();
        QCOMPARE(fieldsOf(s.platform.dialogsFake.settingsForms[0])[1].text, QString());
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("設定保存失敗"));
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral("無法讀取 %1：檔案大於 16 MB，不是設定檔，未寫入任何變更。")
                     .arg(envPath));
        QCOMPARE(QFileInfo(envPath).size(), qint64(1) << 30);
    }

    void cancelAndOpenWriteNothing() {
        Scenario s;
        s.writeEnv("LUMAPAD_APP_API_TOKEN=a\n");
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(
            pressing(2, {{QStringLiteral("LUMAPAD_APP_API_TOKEN"), QStringLiteral("edited")}}));
        s.platform.dialogsFake.settingsAnswers.push_back(
            pressing(1, {{QStringLiteral("LUMAPAD_APP_API_TOKEN"), QStringLiteral("edited")}}));
        d.showSettings();
        d.showSettings();
        s.advance(2);
        QCOMPARE(readFileBytes(s.repo.path() + QStringLiteral("/.env")),
                 QByteArray("LUMAPAD_APP_API_TOKEN=a\n"));
        QCOMPARE(s.platform.launcherFake.opened,
                 QStringList{s.repo.path() + QStringLiteral("/.env")});
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 0);
        QVERIFY(s.alerts().empty());
    }

    void aFailedSaveIsReportedAndStartsNothing() {
        Scenario s;
        s.writeEnv("LUMAPAD_APP_API_TOKEN=\xff\xfe not text\n");
        AppDelegate& d = s.start();
        s.platform.dialogsFake.settingsAnswers.push_back(pressing(0));
        d.showSettings();
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("設定保存失敗"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::warning);
        QVERIFY(s.alerts()[0].body.contains(QStringLiteral(".env")));
        QCOMPARE(readFileBytes(s.repo.path() + QStringLiteral("/.env")),
                 QByteArray("LUMAPAD_APP_API_TOKEN=\xff\xfe not text\n"));
        s.advance(2);
        QCOMPARE(s.platform.runner.count(kRefreshCommand), 0);
    }

    void theQRButtonOpensThePairingWindowOverTheOpenDialog() {
        Scenario s;
        s.writeEnv("LUMAPAD_APP_API_TOKEN=tok+en\n");
        AppDelegate& d = s.start();
        int openDuringPairing = 0;
        s.platform.dialogsFake.whileOpen = [&] {
            openDuringPairing = s.platform.dialogsFake.openNow;
        };
        s.platform.dialogsFake.settingsAnswers.push_back(
            [](const SettingsForm& form, const std::function<void(MenuAction)>& onAction) {
                onAction(form.elements[2].action);
                return SettingsFormResult{2, {}};
            });
        d.showSettings();
        QCOMPARE(s.platform.dialogsFake.pairingWindows.size(), size_t(1));
        QCOMPARE(openDuringPairing, 2);  // the pairing window on top of the settings dialog
        const PairingWindowSpec& window = s.platform.dialogsFake.pairingWindows[0];
        QCOMPARE(window.alert.headline, QStringLiteral("手機配對 QR"));
        QCOMPARE(
            window.alert.body,
            QStringLiteral("用 iPhone 系統相機掃描，下方 Lumapad 會自動填入 API URL 與 Token。"));
        QCOMPARE(window.alert.buttons, QStringList{QStringLiteral("好")});
        QCOMPARE(window.label, QStringLiteral("API URL：") + kPlaceholderPublicApiUrl);
        QCOMPARE(window.qrImage.pointSize, QSizeF(260, 260));
        QCOMPARE(window.qrImage.bitmaps.front().size(), QSize(260, 260));
        QCOMPARE(*d.pairing.makePairingURL(),
                 QStringLiteral(
                     "lumapad://configure?apiUrl=https://lumapad.example.com&token=tok%2Ben"));
    }

    void noTokenShowsOnlyTheMissingTokenWindow_data() {
        QTest::addColumn<QByteArray>("env");
        QTest::newRow("no token line") << QByteArray("LUMAPAD_PUBLIC_API_URL=https://x.example\n");
        QTest::newRow("blank token") << QByteArray("LUMAPAD_APP_API_TOKEN=   \n");
        QTest::newRow("empty current key hides the legacy one")
            << QByteArray("LUMAPAD_APP_API_TOKEN=\nTAVREL_APP_API_TOKEN=old\n");
    }
    void noTokenShowsOnlyTheMissingTokenWindow() {
        QFETCH(QByteArray, env);
        Scenario s;
        s.writeEnv(env);
        AppDelegate& d = s.start();
        d.showPairingQR();
        QVERIFY(s.platform.dialogsFake.pairingWindows.empty());
        QCOMPARE(s.alerts().size(), size_t(1));
        QCOMPARE(s.alerts()[0].headline, QStringLiteral("無法生成配對 QR"));
        QCOMPARE(s.alerts()[0].body,
                 QStringLiteral("請先在 .env 設定 LUMAPAD_APP_API_TOKEN，然後重新整理連線。"));
        QCOMPARE(s.alerts()[0].style, AlertStyle::warning);
    }

    void liveSessionAsksTheServiceWithTheLegacyToken() {
        Scenario s;
        s.writeEnv("TAVREL_MAC_SERVICE_TOKEN=legacy-secret\n");
        s.answerLiveSession(Outcome::answered,
                            R"({"projects": [{"selected": true, "title": "demo"}]})");
        AppDelegate& d = s.start();
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("demo"));
        QCOMPARE(d.monitor.currentThreadName, QStringLiteral("demo"));
        QCOMPARE(s.item().itemStartingWith(QStringLiteral("同步專案："))->title,
                 QStringLiteral("同步專案：demo"));
        const auto requests = s.platform.service.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].port, std::uint16_t(8765));
        QCOMPARE(requests[0].path, QStringLiteral("/desktop/projects"));
        QCOMPARE(requests[0].token, QStringLiteral("legacy-secret"));
        QCOMPARE(requests[0].timeout, 5.0);
        // No command carries the token any more: the program asks the service itself.
        for (const auto& call : s.platform.runner.calls()) {
            QVERIFY(!call.command.contains(QStringLiteral("legacy-secret")));
            QVERIFY(call.extraEnvironment.empty());
        }
        QVERIFY(d.monitor.lastLiveSessionRefreshAt.has_value());
        QVERIFY(!d.monitor.liveSessionRefreshInProgress);

        // 20 s later the refresh reuses the values; after 45 s it asks again.
        s.answerLiveSession(Outcome::failed);
        s.advance(20);
        QCOMPARE(s.liveSessionRequests(), 1);
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("demo"));
        s.advance(20);
        QCOMPARE(s.liveSessionRequests(), 1);
        s.advance(20);
        QCOMPARE(s.liveSessionRequests(), 2);
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("目前專案"));
    }

    void noServiceTokenMeansNoRequest() {
        Scenario s;
        s.writeEnv("LUMAPAD_APP_API_TOKEN=phone\n");
        AppDelegate& d = s.start();
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("未配置"));
        QCOMPARE(d.monitor.currentThreadName, QStringLiteral("未配置"));
        QCOMPARE(s.liveSessionRequests(), 0);
        QVERIFY(!d.monitor.lastLiveSessionRefreshAt.has_value());
        QCOMPARE(s.item().toolTipText, QStringLiteral("Lumapad · 已連線 · 未配置"));
    }

    // The port is open to every user while the service is down: when the other end of the
    // connection is not ours (nothing was sent) or nothing answers, the fallbacks show, and the
    // request still counts for the 45-second spacing.
    void liveSessionWithoutAnAnswerOfOurService_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("shown");
        QTest::newRow("our service") << Outcome::answered << true;
        QTest::newRow("another user's end of the connection") << Outcome::notOurs << false;
        QTest::newRow("no connection or no whole answer") << Outcome::failed << false;
    }
    void liveSessionWithoutAnAnswerOfOurService() {
        QFETCH(Outcome, outcome);
        QFETCH(bool, shown);
        const QByteArray body = R"({"projects": [{"selected": 1, "title": "demo",
                                                  "thread_name": "t"}]})";
        Scenario s;
        s.writeEnv("LUMAPAD_MAC_SERVICE_TOKEN=secret\n");
        s.answerLiveSession(outcome, shown ? body : QByteArray());
        AppDelegate& d = s.start();
        QCOMPARE(s.liveSessionRequests(), 1);
        QCOMPARE(d.monitor.currentProjectTitle,
                 shown ? QStringLiteral("demo") : QStringLiteral("目前專案"));
        QCOMPARE(d.monitor.currentThreadName,
                 shown ? QStringLiteral("t") : QStringLiteral("尚未取得"));
        QVERIFY(d.monitor.lastLiveSessionRefreshAt.has_value());
        s.answerLiveSession(Outcome::answered, body);
        s.advance(40);
        QCOMPARE(s.liveSessionRequests(), 1);
        s.advance(20);
        QCOMPARE(s.liveSessionRequests(), 2);
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("demo"));
    }

    void aFifoEnvNeitherBlocksNorAsks() {
        Scenario s;
        const QByteArray env = QFile::encodeName(s.repo.path() + QStringLiteral("/.env"));
        QVERIFY(::mkfifo(env.constData(), 0600) == 0);
        AppDelegate& d = s.start();
        QCOMPARE(s.statusLine(), QStringLiteral("🟢 連線狀態：已連線"));
        QCOMPARE(d.monitor.currentProjectTitle, QStringLiteral("未配置"));
        QCOMPARE(s.liveSessionRequests(), 0);
    }

    void anEmptyCurrentTokenIsStillAsked() {
        Scenario s;
        s.writeEnv("LUMAPAD_MAC_SERVICE_TOKEN=\nTAVREL_MAC_SERVICE_TOKEN=old\n");
        s.start();
        const auto requests = s.platform.service.requests();
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].token, QString());
    }
};

QTEST_GUILESS_MAIN(SettingsAndPairingTest)
#include "tst_settings_and_pairing.moc"
