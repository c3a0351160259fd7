// The pure text rules behind the lamp and the runtime summaries.
#include <QtTest>

#include "monitor/RuntimeDiagnostics.h"
#include "monitor/StatusRefresh.h"

using namespace lumapad;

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
        QTest::newRow("FAIL in mid-line")
            << true << QStringLiteral("tunnel [FAIL] down") << L::error;
        QTest::newRow("FAIL on a Codex CLI line is ignored")
            << true << QStringLiteral("[FAIL] Codex CLI: missing") << L::ok;
        QTest::newRow("each runtime label is ignored")
            << true
            << QStringLiteral(
                   "[FAIL] Codex Remote Control: x\n[FAIL] Codex App: y\n"
                   "ChatGPT Remote Ready 未載入")
            << L::ok;
        QTest::newRow("ChatGPT Remote without Ready still counts")
            << true << QStringLiteral("[FAIL] ChatGPT Remote: x") << L::error;
        QTest::newRow("unresponsive") << true << QStringLiteral("service 無回應") << L::error;
        QTest::newRow("not loaded beats a failed exit")
            << false << QStringLiteral("job 未載入") << L::error;
        QTest::newRow("failed exit without marker")
            << false << QStringLiteral("boom") << L::warning;
        QTest::newRow("lower-case marker is no marker")
            << true << QStringLiteral("[fail] x") << L::ok;
        QTest::newRow("marker after a CR line break")
            << true << QStringLiteral("[OK] Codex App: 1\r[FAIL] bridge") << L::error;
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
        QTest::addColumn<QVariant>("detail");  // null: none
        QTest::newRow("success line")
            << QStringLiteral("[OK] Codex App: 1.0.3") << QStringLiteral("Codex App")
            << QVariant(QStringLiteral("OK 1.0.3"));
        QTest::newRow("failure line with remark dropped")
            << QStringLiteral("[FAIL] Codex Remote Control: 未啟用 （請先登入）")
            << QStringLiteral("Codex Remote Control") << QVariant(QStringLiteral("需檢查 未啟用"));
        QTest::newRow("indented line matches")
            << QStringLiteral("   [OK] Codex CLI: codex 0.42  ") << QStringLiteral("Codex CLI")
            << QVariant(QStringLiteral("OK codex 0.42"));
        QTest::newRow("empty detail does not match")
            << QStringLiteral("[OK] Codex CLI: ") << QStringLiteral("Codex CLI") << QVariant();
        QTest::newRow("lower-case marker does not match")
            << QStringLiteral("[ok] Codex CLI: 1") << QStringLiteral("Codex CLI") << QVariant();
        QTest::newRow("first matching line decides")
            << QStringLiteral("[FAIL] Codex App: old\n[OK] Codex App: new")
            << QStringLiteral("Codex App") << QVariant(QStringLiteral("需檢查 old"));
        QTest::newRow("label must be followed by colon and blank")
            << QStringLiteral("[OK] Codex Application: 1") << QStringLiteral("Codex App")
            << QVariant();
    }
    void diagnostics() {
        QFETCH(QString, output);
        QFETCH(QString, label);
        QFETCH(QVariant, detail);
        const std::optional<QString> found = diagnosticDetail(output, label);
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
        QTest::newRow("45 becomes 41 and dots")
            << QString(45, QLatin1Char('b'))
            << QString(41, QLatin1Char('b')) + QStringLiteral("...");
        const QString cjk45 = QString(45, QChar(0x6E2C));
        QTest::newRow("45 ideographs")
            << cjk45 << QString(41, QChar(0x6E2C)) + QStringLiteral("...");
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
};

QTEST_GUILESS_MAIN(StatusRulesTest)
#include "tst_status_rules.moc"
