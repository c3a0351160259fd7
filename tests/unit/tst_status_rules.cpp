// The pure text rules behind the lamp, the status menu and the runtime summaries.
#include <QtTest>

#include "app/StatusButton.h"
#include "app/StatusMenu.h"
#include "base/TextRules.h"
#include "control/NetworkReaction.h"
#include "monitor/RuntimeDiagnostics.h"
#include "monitor/StatusRefresh.h"

using namespace lumapad;

// The lamp table stores this enum in QVariant cells, so the type must be declared at global scope
// before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(lumapad::ConnectionLampState)

class StatusRulesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void lamp_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("output");
        QTest::addColumn<ConnectionLampState>("lamp");
        using L = ConnectionLampState;
        QTest::newRow("ok without markers") << true << QStringLiteral("[OK] service") << L::ok;
        // The command succeeded, yet the marker decides, and it need not start the line.
        QTest::newRow("FAIL in mid-line")
            << true << QStringLiteral("tunnel [FAIL] down") << L::error;
        QTest::newRow("FAIL on a Codex CLI line is ignored")
            << true << QStringLiteral("[FAIL] Codex CLI: missing") << L::ok;
        // The exemption works line by line: all three lines carry a runtime label, so neither the
        // two markers nor 未載入, an error in a later row, lights the lamp.
        QTest::newRow("each runtime label is ignored")
            << true
            << QStringLiteral(
                   "[FAIL] Codex Remote Control: x\n[FAIL] Codex App: y\n"
                   "ChatGPT Remote Ready 未載入")
            << L::ok;
        // The exempt label is the full "ChatGPT Remote Ready"; the shorter text does not excuse
        // its line.
        QTest::newRow("ChatGPT Remote without Ready still counts")
            << true << QStringLiteral("[FAIL] ChatGPT Remote: x") << L::error;
        QTest::newRow("unresponsive") << true << QStringLiteral("service 無回應") << L::error;
        // Text markers are weighed before the exit result, which alone would give only a warning,
        // as the next row shows.
        QTest::newRow("not loaded beats a failed exit")
            << false << QStringLiteral("job 未載入") << L::error;
        QTest::newRow("failed exit without marker")
            << false << QStringLiteral("boom") << L::warning;
        QTest::newRow("lower-case marker is no marker")
            << true << QStringLiteral("[fail] x") << L::ok;
        // CR must split here. Read as one line, the text would hold the label Codex App, its
        // marker would be ignored, and the lamp would be ok.
        QTest::newRow("marker after a CR line break")
            << true << QStringLiteral("[OK] Codex App: 1\r[FAIL] bridge") << L::error;
        // The label excuses its whole line wherever it stands, even when the failure named before
        // it is something else.
        QTest::newRow("runtime label on the same line hides the marker")
            << true << QStringLiteral("[FAIL] bridge, see Codex App") << L::ok;
    }
    void lamp() {
        QFETCH(bool, ok);
        QFETCH(QString, output);
        QFETCH(ConnectionLampState, lamp);
        QCOMPARE(inferLampState({ok, output}), lamp);
    }

    void statusTextIsTheLabelOrTheFirstLine() {
        // With the error lamp the fixed label replaces the output; with the warning lamp below,
        // the first line of the output is shown instead.
        QCOMPARE(
            refreshStatusText({true, QStringLiteral("[FAIL] x\nmore")}, ConnectionLampState::error),
            QStringLiteral("異常"));
        QCOMPARE(refreshStatusText({false, QStringLiteral("first\u2028second")},
                                   ConnectionLampState::warning),
                 QStringLiteral("first"));
        QCOMPARE(refreshStatusText({false, QStringLiteral("only")}, ConnectionLampState::warning),
                 QStringLiteral("only"));
    }

    void diagnostics_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("label");
        // QVariant lets a row say "no match" with a null value, which diagnostics() compares with
        // an empty optional.
        QTest::addColumn<QVariant>("detail");  // null: none
        QTest::newRow("success line")
            << QStringLiteral("[OK] Codex App: 1.0.3") << QStringLiteral("Codex App")
            << QVariant(QStringLiteral("OK 1.0.3"));
        // The marker becomes the prefix 需檢查, and the full-width bracket goes together with the
        // blank before it.
        QTest::newRow("failure line with remark dropped")
            << QStringLiteral("[FAIL] Codex Remote Control: 未啟用 （請先登入）")
            << QStringLiteral("Codex Remote Control") << QVariant(QStringLiteral("需檢查 未啟用"));
        // Blanks before the marker do not prevent a match, and the two trailing ones are trimmed
        // from the detail.
        QTest::newRow("indented line matches")
            << QStringLiteral("   [OK] Codex CLI: codex 0.42  ") << QStringLiteral("Codex CLI")
            << QVariant(QStringLiteral("OK codex 0.42"));
        // Only a blank follows the colon, so the result is no detail at all, not a bare "OK".
        QTest::newRow("empty detail does not match")
            << QStringLiteral("[OK] Codex CLI: ") << QStringLiteral("Codex CLI") << QVariant();
        QTest::newRow("lower-case marker does not match")
            << QStringLiteral("[ok] Codex CLI: 1") << QStringLiteral("Codex CLI") << QVariant();
        // Both lines match the label; the later success does not override the earlier failure.
        QTest::newRow("first matching line decides")
            << QStringLiteral("[FAIL] Codex App: old\n[OK] Codex App: new")
            << QStringLiteral("Codex App") << QVariant(QStringLiteral("需檢查 old"));
        // "Codex App" is a prefix of "Codex Application", but the next character is "l" and not a
        // colon, so a plain prefix search would wrongly match.
        QTest::newRow("label must be followed by colon and blank")
            << QStringLiteral("[OK] Codex Application: 1") << QStringLiteral("Codex App")
            << QVariant();
    }
    void diagnostics() {
        QFETCH(QString, output);
        QFETCH(QString, label);
        QFETCH(QVariant, detail);
        const std::optional<QString> found = diagnosticDetail(output, label);
        // A mismatch in presence ends the test here; the value is read only when there is one.
        QCOMPARE(found.has_value(), !detail.isNull());
        if (found) {
            QCOMPARE(*found, detail.toString());
        }
    }

    void compactingCountsUserPerceivedCharacters_data() {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("compact");
        const QString ascii44 = QString(44, QLatin1Char('a'));
        QTest::newRow("44 stays whole") << ascii44 << ascii44;
        // The limit is 44 characters including the dots: 45 are cut to 41, and 41 + 3 is 44 again.
        QTest::newRow("45 becomes 41 and dots")
            << QString(45, QLatin1Char('b'))
            << QString(41, QLatin1Char('b')) + QStringLiteral("...");
        const QString cjk45 = QString(45, QChar(0x6E2C));
        QTest::newRow("45 ideographs")
            << cjk45 << QString(41, QChar(0x6E2C)) + QStringLiteral("...");
        // Each emoji takes four UTF-16 units, so this text has 176 units but 44 characters.
        // Counting with QString::size() would cut it.
        QString emoji44;
        for (int i = 0; i < 44; ++i)
            emoji44 += QStringLiteral("👍🏽");  // two code points, one character
        QTest::newRow("44 emoji with skin tone stay whole") << emoji44 << emoji44;
        QTest::newRow("blank before the remark is dropped")
            << QStringLiteral("  1.2.3   （備註） ") << QStringLiteral("1.2.3");
    }
    void compactingCountsUserPerceivedCharacters() {
        QFETCH(QString, detail);
        QFETCH(QString, compact);
        QCOMPARE(compactDiagnosticDetail(detail), compact);
    }

    void threadNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Names have a lower limit than details: 34 fit, and 35 become 31 plus three dots, which
        // is 34 again.
        QTest::newRow("34 whole") << QString(34, QLatin1Char('x')) << QString(34, QLatin1Char('x'));
        QTest::newRow("35 cut") << QString(35, QLatin1Char('x'))
                                << QString(31, QLatin1Char('x')) + QStringLiteral("...");
        QTest::newRow("trimmed") << QStringLiteral("  name \n") << QStringLiteral("name");
        QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
        QTest::newRow("40 ideographs cut after 31")
            << QString(40, QChar(0x4F1A)) << QString(31, QChar(0x4F1A)) + QStringLiteral("...");
        // A flag is two code points. A cut after 31 code points would leave fifteen flags and half
        // of another, whereas the expected text keeps 31 whole flags.
        QString flags;
        for (int i = 0; i < 35; ++i)
            flags += QStringLiteral("🇹🇼");
        QString flags31;
        for (int i = 0; i < 31; ++i)
            flags31 += QStringLiteral("🇹🇼");
        QTest::newRow("flags are never split") << flags << flags31 + QStringLiteral("...");
    }
    void threadNames() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(compactThreadName(name), shown);
    }

    void pathDescriptions() {
        // One path object is changed step by step, so each check also depends on the flags left
        // set by the steps before it.
        NetworkPath path;
        QCOMPARE(describePath(path), QStringLiteral("網路未連線"));
        // The status outranks the interface: Wi-Fi is in use here, yet the path still reads as not
        // connected.
        path.status = NetworkPath::Status::requiresConnection;
        path.usesWifi = true;
        QCOMPARE(describePath(path), QStringLiteral("網路未連線"));
        path.status = NetworkPath::Status::satisfied;
        // Wi-Fi is still set from above, so both interfaces are on and Wi-Fi is named first; the
        // next step shows wired winning over cellular.
        path.usesWiredEthernet = true;
        QCOMPARE(describePath(path), QStringLiteral("Wi-Fi 已連線"));
        path.usesWifi = false;
        path.usesCellular = true;
        QCOMPARE(describePath(path), QStringLiteral("有線網路已連線"));
        path.usesWiredEthernet = false;
        QCOMPARE(describePath(path), QStringLiteral("行動網路已連線"));
        // A satisfied path with none of the three interfaces gets the general text.
        path.usesCellular = false;
        QCOMPARE(describePath(path), QStringLiteral("網路已連線"));
    }

    void menuEntriesHaveTheirKeysAndEnabledStates() {
        StatusMenuState state;
        const Menu menu = buildStatusMenu(state);
        QCOMPARE(menu.items.size(), size_t(29));
        struct Expect {
            int index;
            MenuAction action;
            const char* key;
        };
        // Indexes count from zero over all 29 entries, separators included, so inserting an entry
        // shifts every later row here and the index used by Scenario::connectionCommand().
        const Expect commands[] = {
            {13, MenuAction::toggleLaunchAtLogin, "l"},
            {14, MenuAction::toggleAutoConnect, "a"},
            {15, MenuAction::toggleKeepAwake, "k"},
            {16, MenuAction::toggleConnectionMode, "m"},
            {17, MenuAction::stopConnection, "x"},
            {20, MenuAction::showStatus, "s"},
            {21, MenuAction::showCodexRuntimeStatus, "c"},
            {22, MenuAction::openCodexApp, "d"},
            {23, MenuAction::showChatGPTRemoteGuide, "g"},
            {24, MenuAction::openProjectFolder, "o"},
            {25, MenuAction::showSettings, ","},
            {26, MenuAction::restartMenuClient, "R"},
            {28, MenuAction::quit, "q"},
        };
        int enabled = 0;
        for (const MenuItem& item : menu.items) {
            enabled += item.enabled ? 1 : 0;
            // A disabled entry must have no action. The rows above all expect one, so they must be
            // enabled, and the equal count then proves that everything else is disabled.
            if (!item.enabled) {
                QCOMPARE(item.action, MenuAction::none);
                QVERIFY(item.keyEquivalent.isEmpty());
                QVERIFY(!item.checked.has_value());
            }
        }
        QCOMPARE(enabled, int(std::size(commands)));
        for (const Expect& e : commands) {
            QCOMPARE(menu.items[e.index].action, e.action);
            QCOMPARE(menu.items[e.index].keyEquivalent, QString::fromLatin1(e.key));
            // Only entries 13 to 15 carry a check state; the connection mode at 16 has none,
            // although it toggles too.
            QCOMPARE(menu.items[e.index].checked.has_value(), e.index >= 13 && e.index <= 15);
        }
        for (int separator : {11, 18, 27}) {
            QVERIFY(menu.items[separator].isSeparator);
        }
        // While reconnecting, entry 17 keeps its place but changes its title and cannot be chosen.
        state.reconnectInProgress = true;
        state.autoConnectEnabled = false;
        const MenuItem busy = buildStatusMenu(state).items[17];
        QCOMPARE(busy.title, QStringLiteral("正在重新檢查並恢復連線…"));
        QVERIFY(!busy.enabled);
    }

    void greyKeepsAlphaAndTakesLuma() {
        QImage colour(2, 1, QImage::Format_ARGB32);
        colour.setPixel(0, 0, qRgba(255, 0, 0, 255));
        colour.setPixel(1, 0, qRgba(0, 0, 255, 77));
        const QImage grey = grayscalePixels(colour);
        QCOMPARE(grey.size(), colour.size());
        // Pure red gives 54 because its luma weight is about 0.21 (255 × 0.2126 ≈ 54). Qt's
        // qGray() would give 87, so it cannot stand in here.
        QCOMPARE(QColor::fromRgba(grey.pixel(0, 0)), QColor::fromRgba(qRgba(54, 54, 54, 255)));
        QCOMPARE(qAlpha(grey.pixel(1, 0)), 77);
        // Only equal channels are checked for the translucent pixel, not its exact grey value.
        QCOMPARE(qRed(grey.pixel(1, 0)), qBlue(grey.pixel(1, 0)));
        QVERIFY(grayscalePixels(QImage()).isNull());
    }

    void lineBreaksOfEveryKind() {
        // Seven different break characters separate eight letters, hence eight pieces.
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\nb\rc\u0085d\u2028e\u2029f\x0b"
                                                  "g\x0c"
                                                  "h"))
                     .size(),
                 8);
        // CR and LF count as two breaks, so a Windows line end leaves an empty piece between the
        // lines; a final break likewise leaves an empty last piece.
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\r\nb")), (QStringList{"a", "", "b"}));
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\n")), (QStringList{"a", ""}));
        QCOMPARE(firstLine(QStringLiteral("no break")), QStringLiteral("no break"));
    }
};

// QImage and QColor work without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(StatusRulesTest)
#include "tst_status_rules.moc"
