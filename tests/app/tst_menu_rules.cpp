// The pure rules behind the status menu and the button: compacted thread names, the entries with
// their keys and enabled states, the grey logo.
#include <QtTest>

#include "app/StatusButton.h"
#include "app/StatusMenu.h"

using namespace lumapad;

class MenuRulesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void threadNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("34 whole") << QString(34, QLatin1Char('x')) << QString(34, QLatin1Char('x'));
        QTest::newRow("35 cut") << QString(35, QLatin1Char('x'))
                                << QString(31, QLatin1Char('x')) + QStringLiteral("...");
        QTest::newRow("trimmed") << QStringLiteral("  name \n") << QStringLiteral("name");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
        QTest::newRow("40 ideographs cut after 31")
            << QString(40, QChar(0x4F1A)) << QString(31, QChar(0x4F1A)) + QStringLiteral("...");
        QString flags;
        for (int i = 0; i < 35; ++i)
            flags += QStringLiteral("🇹🇼");
        QString flags31;
        for (int i = 0; i < 31; ++i)
            flags31 += QStringLiteral("🇹🇼");
        QTest::newRow("flags are never split") << flags << flags31 + QStringLiteral("...");
        QTest::newRow("inner line break becomes a blank")
            << QStringLiteral(" a\nb ") << QStringLiteral("a b");
    }
    void threadNames() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(compactThreadName(name), shown);
    }

    // What the local service and the backend send is shown in the menu and the tooltip: no text
    // there may draw a line of its own (a fake "🟢 連線狀態：已連線"), reorder its
    // neighbours or carry megabytes into every layout a tray host asks for.
    void hostileTextsStayOneShortLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");   // item 8 and the tooltip's end
        QTest::addColumn<QString>("status");  // item 2 after its prefix
        QTest::newRow("ordinary title kept byte for byte")
            << QStringLiteral("專案 B") << QStringLiteral("專案 B") << QStringLiteral("專案 B");
        QTest::newRow("line breaks draw a fake status line")
            << QStringLiteral("demo\n🟢 連線狀態：已連線\r\n")
            << QStringLiteral("demo 🟢 連線狀態：已連線 ")
            << QStringLiteral("demo 🟢 連線狀態：已連線 ");
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Eomed\u202C")
                                                << QStringLiteral("omed") << QStringLiteral("omed");
        QTest::newRow("900 kB title")
            << QString(450'000, QChar(0x5C08)) << QString(31, QChar(0x5C08)) + QStringLiteral("...")
            << QString(77, QChar(0x5C08)) + QStringLiteral("...");
    }
    void hostileTextsStayOneShortLine() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, status);
        StatusMenuState state;
        state.statusText = text;
        state.currentProjectTitle = text;
        state.currentThreadName = text;
        state.codexVersionSummary = text;
        state.lastPathDescription = text;
        const Menu menu = buildStatusMenu(state);
        QCOMPARE(menu.items[1].title, QStringLiteral("🟡 連線狀態：") + status);
        QCOMPARE(menu.items[3].title, status);
        QCOMPARE(menu.items[7].title, QStringLiteral("同步專案：") + title);
        QCOMPARE(menu.items[8].title, QStringLiteral("同步會話：") + compactThreadName(text));
        QCOMPARE(menu.items[9].title, QStringLiteral("目前網路：") + status);
        QCOMPARE(statusToolTip(QStringLiteral("Lumapad"), ConnectionLampState::ok, text),
                 QStringLiteral("Lumapad · 已連線 · ") + title);
        for (const MenuItem& item : menu.items) {
            QVERIFY(item.title.size() < 200);
            QVERIFY(!item.title.contains(u'\n') && !item.title.contains(u'\r'));
            QVERIFY(!item.title.contains(QChar(0x202E)));
        }
    }

    void menuEntriesHaveTheirKeysAndEnabledStates() {
        StatusMenuState state;
        const Menu menu = buildStatusMenu(state);
        QCOMPARE(menu.items.size(), size_t(31));
        struct Expect {
            int index;
            MenuAction action;
            const char* key;
            bool isSwitch = false;
        };
        const Expect commands[] = {
            {13, MenuAction::toggleLaunchAtLogin, "l", true},
            {14, MenuAction::toggleAutoConnect, "a", true},
            {15, MenuAction::toggleKeepAwake, "k", true},
            {16, MenuAction::toggleConnectionMode, "m"},
            {17, MenuAction::stopConnection, "x"},
            {18, MenuAction::toggleConnectionNotices, "n", true},
            {21, MenuAction::showStatus, "s"},
            {22, MenuAction::showCodexRuntimeStatus, "c"},
            {23, MenuAction::openCodexApp, "d"},
            {24, MenuAction::showChatGPTRemoteGuide, "g"},
            {25, MenuAction::openProjectFolder, "o"},
            {26, MenuAction::chooseRepoFolder, "b"},
            {27, MenuAction::showSettings, ","},
            {28, MenuAction::restartMenuClient, "R"},
            {30, MenuAction::quit, "q"},
        };
        int enabled = 0;
        for (const MenuItem& item : menu.items) {
            enabled += item.enabled ? 1 : 0;
            if (!item.enabled) {
                QCOMPARE(item.action, MenuAction::none);
                QVERIFY(item.shortcut.isEmpty());
                QVERIFY(!item.checked.has_value());
            }
        }
        QCOMPARE(enabled, int(std::size(commands)));
        for (const Expect& e : commands) {
            QCOMPARE(menu.items[e.index].action, e.action);
            QCOMPARE(menu.items[e.index].shortcut, QString::fromLatin1(e.key));
            QCOMPARE(menu.items[e.index].checked.has_value(), e.isSwitch);
        }
        for (int separator : {11, 19, 29}) {
            QVERIFY(menu.items[separator].isSeparator);
        }
        state.reconnectInProgress = true;
        state.autoConnectEnabled = false;
        const MenuItem busy = buildStatusMenu(state).items[17];
        QCOMPARE(busy.title, QStringLiteral("正在重新檢查並恢復連線…"));
        QVERIFY(!busy.enabled);
    }

    void withoutABackendOnlyChoosingOneIsOffered() {
        StatusMenuState state;
        state.backendMissing = true;
        const Menu missing = buildStatusMenu(state);
        QCOMPARE(missing.items.size(), size_t(30));
        QCOMPARE(missing.items[25].title, QStringLiteral("選擇後端資料夾…"));
        QCOMPARE(missing.items[25].action, MenuAction::chooseRepoFolder);
        QCOMPARE(missing.items[25].shortcut, QStringLiteral("b"));
        QVERIFY(missing.items[25].enabled);
        // With a backend the chooser stays, after the entry that opens the folder.
        state.backendMissing = false;
        const Menu found = buildStatusMenu(state);
        QCOMPARE(found.items[25].action, MenuAction::openProjectFolder);
        for (std::size_t i = 0; i < missing.items.size(); ++i) {
            QCOMPARE(missing.items[i], found.items[i < 25 ? i : i + 1]);
        }
    }

    void greyKeepsAlphaAndTakesLuma() {
        QImage colour(2, 1, QImage::Format_ARGB32);
        colour.setPixel(0, 0, qRgba(255, 0, 0, 255));
        colour.setPixel(1, 0, qRgba(0, 0, 255, 77));
        const QImage grey = grayscalePixels(colour);
        QCOMPARE(grey.size(), colour.size());
        QCOMPARE(QColor::fromRgba(grey.pixel(0, 0)), QColor::fromRgba(qRgba(54, 54, 54, 255)));
        QCOMPARE(qAlpha(grey.pixel(1, 0)), 77);
        QCOMPARE(qRed(grey.pixel(1, 0)), qBlue(grey.pixel(1, 0)));
        QVERIFY(grayscalePixels(QImage()).isNull());
    }
};

QTEST_GUILESS_MAIN(MenuRulesTest)
#include "tst_menu_rules.moc"
