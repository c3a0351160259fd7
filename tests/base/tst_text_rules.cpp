// Line breaks of every kind, and one line for a menu.
#include <QtTest>

#include "base/TextRules.h"

using namespace lumapad;

class TextRulesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void lineBreaksOfEveryKind() {
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\nb\rc\u0085d\u2028e\u2029f\x0b"
                                                  "g\x0c"
                                                  "h"))
                     .size(),
                 8);
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\r\nb")), (QStringList{"a", "", "b"}));
        QCOMPARE(splitAtLineBreaks(QStringLiteral("a\n")), (QStringList{"a", ""}));
        QCOMPARE(firstLine(QStringLiteral("no break")), QStringLiteral("no break"));
    }

    void menuLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("ordinary text unchanged")
            << QStringLiteral("專案 B · demo") << "專案 B · demo";
        QTest::newRow("a break draws no line of its own")
            << QStringLiteral("demo\n🟢 連線狀態：已連線")
            << "demo 🟢 連線狀態：已連線";
        QTest::newRow("a run of breaks and controls is one blank")
            << QStringLiteral("a\r\n\t\u2028\x1b\u0085\x7f b") << "a  b";
        QTest::newRow("breaks at both ends stay blanks") << QStringLiteral("\na\n") << " a ";
        QTest::newRow("overrides and isolates dropped")
            << QStringLiteral("\u202Eabc\u202C \u2066x\u2069\u202A\u202B\u202D\u2067\u2068")
            << "abc x";
        QTest::newRow("marks that only steer neutrals stay")
            << QStringLiteral("a\u200Fb\u200E") << QStringLiteral("a\u200Fb\u200E");
        QTest::newRow("shortened after cleaning")
            << QString(5, u'\u202E') + QString(22, u'x') << QString(17, u'x') + "...";
        QTest::newRow("a family emoji is one character")
            << QStringLiteral(
                   "👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"
                   "👨"
                   "‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧"
                   "‍"
                   "👦")
            << QStringLiteral(
                   "👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"
                   "👨"
                   "‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧"
                   "‍"
                   "👦");
        QTest::newRow("combining marks stay with their letter")
            << QString(21, u'e') + QStringLiteral("\u0301\u0301") << QString(17, u'e') + "...";
    }
    void menuLines() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(menuLineText(text, 20, 17), line);
    }

    void hugeTextsAreCut() {
        // A 20 MB line (the first line of a status output, a service's title).
        const QString line(10'000'000, u'x');
        QCOMPARE(menuLineText(line, 34, 31), QString(31, u'x') + QStringLiteral("..."));
        QCOMPARE(shortenGraphemes(line, 34, 31), QString(31, u'x') + QStringLiteral("..."));
        QString broken = line;
        broken[3] = u'\n';
        QCOMPARE(menuLineText(broken, 6, 5), QStringLiteral("xxx x..."));
    }
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "tst_text_rules.moc"
