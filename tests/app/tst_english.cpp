// Under an English desktop (this test runs with LANGUAGE=en) everything the program shows is
// English: every menu line, window, form, notification and command-line answer met on the way
// through every command, switch and failure. The backend's output and the user's data here are
// ASCII, so a Chinese character anywhere can only be a text of the program left untranslated.
#include <QDir>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>

#include "app/CommandLine.h"
#include "fakes/TestSupport.h"
#include "support/Scenario.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));

NetworkPath satisfied(bool wifi) {
    NetworkPath path;
    path.status = NetworkPath::Status::satisfied;
    path.usesWifi = wifi;
    path.usesWiredEthernet = !wifi;
    return path;
}

// Every text the user was shown, by where it was shown.
class Shown {
  public:
    void add(const QString& where, const QString& text) {
        if (!text.isEmpty()) {
            texts_.push_back({where, text});
        }
    }
    void menu(const RecordingStatusItem& item) {
        for (const MenuItem& entry : item.menu.items) {
            add(QStringLiteral("menu"), entry.title);
        }
        add(QStringLiteral("tooltip"), item.toolTipText);
        add(QStringLiteral("accessibility label"), item.accessibilityLabel);
    }
    void alert(const QString& where, const AlertSpec& spec) {
        add(where + QStringLiteral(" headline"), spec.headline);
        add(where + QStringLiteral(" text"), spec.body);
        for (const QString& button : spec.buttons) {
            add(where + QStringLiteral(" button"), button);
        }
    }
    void everythingOf(Scenario& s) {
        menu(s.item());
        for (const AlertSpec& spec : s.alerts()) {
            alert(QStringLiteral("window"), spec);
        }
        for (const SettingsForm& form : s.platform.dialogsFake.settingsForms) {
            alert(QStringLiteral("settings"), form.alert);
            for (const SettingsElement& element : form.elements) {
                add(QStringLiteral("settings element"), element.text);
                add(QStringLiteral("settings placeholder"), element.field.placeholder);
            }
        }
        for (const PairingWindowSpec& window : s.platform.dialogsFake.pairingWindows) {
            alert(QStringLiteral("pairing"), window.alert);
            add(QStringLiteral("pairing label"), window.label);
            add(QStringLiteral("pairing image"), window.imageDescription);
        }
        for (const RecordingNotifier::Post& post : s.platform.notifierFake.posts) {
            add(QStringLiteral("notification title"), post.title);
            add(QStringLiteral("notification body"), post.body);
            for (const NotificationAction& action : post.actions) {
                add(QStringLiteral("notification action"), action.label);
            }
        }
    }
    QStringList untranslated() const {
        QStringList found;
        for (const auto& [where, text] : texts_) {
            if (text.contains(kChinese)) {
                found << where + QStringLiteral(": ") + text;
            }
        }
        return found;
    }
    int count() const { return int(texts_.size()); }

  private:
    std::vector<std::pair<QString, QString>> texts_;
};

std::function<SettingsFormResult(const SettingsForm&, const std::function<void(MenuAction)>&)>
pressingAfterPairing(int button) {
    return [button](const SettingsForm&, const std::function<void(MenuAction)>& onAction) {
        onAction(MenuAction::showPairingQR);
        SettingsFormResult result;
        result.button = button;
        return result;
    };
}

}  // namespace

class EnglishTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theCatalogIsLoaded() {
        Scenario s;
        s.platform.bar.nextHostAvailable = false;
        s.start();
        QCOMPARE(s.statusLine(), QStringLiteral("🟢 Status: Connected"));
        QCOMPARE(s.item().toolTipText, QStringLiteral("Lumapad · Connected · Not configured"));
        QCOMPARE(s.item().menu.items.back().title, QStringLiteral("Quit Lumapad"));
    }

    void everyTextOnTheWayIsEnglish() {
        Scenario s;
        s.answerStatus(true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765\n"
                                            "[OK] Codex CLI: 0.46.0\n"
                                            "[FAIL] Codex Remote Control: not logged in"));
        s.answerStop(true, QStringLiteral("stopped"));
        s.writeEnv("LUMAPAD_APP_API_TOKEN=token-1\nLUMAPAD_PUBLIC_API_URL=https://relay.example\n");
        s.platform.bar.nextHostAvailable = false;
        s.platform.launcherFake.launchError = QStringLiteral("No such file or directory");
        AppDelegate& d = s.start();
        Shown shown;
        auto step = [&](MenuAction action) {
            QVERIFY2(s.item().choose(action), qPrintable(QString::number(int(action))));
            s.runUntilIdle();
            s.advance(2);
            shown.menu(s.item());
        };
        // The missing tray's notice comes after ten seconds.
        s.advance(11);
        shown.menu(s.item());
        for (MenuAction action :
             {MenuAction::showStatus, MenuAction::showCodexRuntimeStatus, MenuAction::openCodexApp,
              MenuAction::showChatGPTRemoteGuide, MenuAction::openProjectFolder,
              MenuAction::toggleKeepAwake, MenuAction::toggleKeepAwake,
              MenuAction::toggleLaunchAtLogin, MenuAction::toggleLaunchAtLogin,
              MenuAction::toggleConnectionMode, MenuAction::toggleConnectionMode,
              MenuAction::toggleConnectionNotices, MenuAction::toggleConnectionNotices,
              MenuAction::stopConnection, MenuAction::refreshNow, MenuAction::toggleAutoConnect,
              MenuAction::restartMenuClient}) {
            step(action);
        }
        // A network change while automatic connection is off, and while it is on.
        d.settings.setAutoConnectEnabled(false);
        s.platform.pathMonitor->deliver(satisfied(true));
        s.platform.pathMonitor->deliver(satisfied(false));
        s.runUntilIdle();
        d.settings.setAutoConnectEnabled(true);
        s.platform.pathMonitor->deliver(satisfied(true));
        s.runUntilIdle();
        s.advance(5);
        shown.menu(s.item());
        // The backend goes down for two refreshes and comes back.
        s.answerStatus(false, QStringLiteral("[FAIL] Mac service: down"));
        s.advance(41);
        shown.menu(s.item());
        s.answerStatus(true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765"));
        s.advance(21);
        // The settings, saved, with the pairing window opened from them; a start at login that
        // cannot be written; a save and a pairing that fail.
        s.platform.dialogsFake.settingsAnswers.push_back(pressingAfterPairing(0));
        step(MenuAction::showSettings);
        const QString autostart = s.home.path() + QStringLiteral("/.config/autostart");
        QVERIFY(QDir(autostart).removeRecursively() && writeFileBytes(autostart, "x"));
        step(MenuAction::toggleLaunchAtLogin);
        s.writeEnv("LUMAPAD_APP_API_TOKEN=\xff\xfe not text\n");
        s.platform.dialogsFake.settingsAnswers.push_back(pressingAfterPairing(0));
        step(MenuAction::showSettings);
        s.writeEnv("");
        d.showPairingQR();
        s.runUntilIdle();

        shown.everythingOf(s);
        QVERIFY2(!s.platform.notifierFake.posts.empty(), "no notification was met");
        QVERIFY(s.platform.notifierFake.posts.size() >= 4);
        QVERIFY(s.platform.dialogsFake.pairingWindows.size() >= 1);
        QVERIFY(s.alerts().size() >= 20);
        const QStringList untranslated = shown.untranslated();
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u'\n')));
    }

    void theCommandLineAnswersInEnglish() {
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("--help")},
              QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("--version")},
              QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("--bogus")},
              QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("--help=1")},
              QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("-platform")},
              QStringList{QStringLiteral("LumapadMenuClient"), QStringLiteral("extra")}}) {
            QString out;
            QString err;
            QTextStream outStream(&out);
            QTextStream errStream(&err);
            QVERIFY(answerCommandLine(arguments, outStream, errStream).has_value());
            QVERIFY(!(out + err).isEmpty());
            QVERIFY2(!(out + err).contains(kChinese), qPrintable(out + err));
        }
    }
};

QTEST_GUILESS_MAIN(EnglishTest)
#include "tst_english.moc"
