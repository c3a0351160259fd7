// Line breaks of every kind.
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
};

QTEST_GUILESS_MAIN(TextRulesTest)
#include "tst_text_rules.moc"
