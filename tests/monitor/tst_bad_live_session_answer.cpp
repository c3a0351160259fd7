// Live session answers that the script should never print: the reader must not fail, and falls
// back to "目前專案" and "尚未取得" for whatever is not a non-empty text.
#include <QtTest>

#include "monitor/LiveSession.h"

using namespace lumapad;

namespace {
const QString kProject = QStringLiteral("目前專案");
const QString kThread = QStringLiteral("尚未取得");

QString repeated(const QString& piece, int times) {
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}
}  // namespace

class BadLiveSessionAnswerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void fallbacks_data();
    void fallbacks();
    void hundredMegabyteAnswers_data();
    void hundredMegabyteAnswers();
};

void BadLiveSessionAnswerTest::fallbacks_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thread");

    QTest::newRow("top level number") << QStringLiteral("42") << kProject << kThread;
    QTest::newRow("top level null") << QStringLiteral("null") << kProject << kThread;
    QTest::newRow("top level true") << QStringLiteral("true") << kProject << kThread;
    QTest::newRow("empty object") << QStringLiteral("{}") << kProject << kThread;
    QTest::newRow("member names are case-sensitive")
        << QStringLiteral(R"({"Project_Title": "P", "THREAD_NAME": "T"})") << kProject << kThread;
    QTest::newRow("number too large for a double")
        << QStringLiteral(R"({"project_title": 1e999, "thread_name": -0})") << kProject << kThread;
    QTest::newRow("text holding only an escaped NUL is not empty")
        << QStringLiteral(R"({"project_title": "\u0000", "thread_name": "a\u0000b"})")
        << QString(QChar(0)) << QStringLiteral("a") + QChar(0) + QStringLiteral("b");

    QTest::newRow("100,000 nested arrays") << QString(100000, u'[') << kProject << kThread;
    QTest::newRow("100,000 nested objects")
        << repeated(QStringLiteral(R"({"project_title": )"), 100000) << kProject << kThread;
    QTest::newRow("100,000 nested arrays in a member spoil the whole answer")
        << QStringLiteral(R"({"project_title": "P", "thread_name": )") + QString(100000, u'[')
        << kProject << kThread;
    QTest::newRow("1,000 closed nested arrays in a member leave the title")
        << QStringLiteral(R"({"project_title": "P", "thread_name": )") + QString(1000, u'[') +
               QString(1000, u']') + u'}'
        << QStringLiteral("P") << kThread;
}

void BadLiveSessionAnswerTest::fallbacks() {
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, thread);
    const auto [gotTitle, gotThread] = readLiveSessionAnswer({true, output});
    QCOMPARE(gotTitle, title);
    QCOMPARE(gotThread, thread);
}

// Built in the test function, so that only one of them is in memory at a time.
void BadLiveSessionAnswerTest::hundredMegabyteAnswers_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("100 MB title is taken whole") << 0;
    QTest::newRow("100 MB of blanks before the object") << 1;
    QTest::newRow("100 MB of text that is not JSON") << 2;
    QTest::newRow("100 MB of open brackets") << 3;
}

void BadLiveSessionAnswerTest::hundredMegabyteAnswers() {
    QFETCH(int, shape);
    constexpr int kSize = 100 * 1024 * 1024;
    QString output;
    QString title = kProject;
    QString thread = kThread;
    switch (shape) {
        case 0:
            title = QString(kSize, u'x');
            output = QStringLiteral(R"({"project_title": ")") + title +
                     QStringLiteral(R"(", "thread_name": "T"})");
            thread = QStringLiteral("T");
            break;
        case 1:
            output = QString(kSize, u' ') + QStringLiteral(R"({"project_title": "P"})");
            title = QStringLiteral("P");
            break;
        case 2:
            output = QString(kSize, u'x');
            break;
        default:
            output = QString(kSize, u'[');
            break;
    }
    const auto [gotTitle, gotThread] = readLiveSessionAnswer({true, output});
    QVERIFY(gotTitle == title);  // QCOMPARE would print 100 MB
    QCOMPARE(gotThread, thread);
}

QTEST_GUILESS_MAIN(BadLiveSessionAnswerTest)
#include "tst_bad_live_session_answer.moc"
