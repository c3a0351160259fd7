// Answers no healthy local service gives: the reader must not fail, and falls back to "目前專案"
// and "尚未取得" for whatever is not a non-empty text.
#include <QtTest>

#include "monitor/LiveSession.h"

using namespace lumapad;

namespace {
const QString kProject = QStringLiteral("目前專案");
const QString kThread = QStringLiteral("尚未取得");

QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}
// An answer whose selected project has these members (JSON texts), as the service would send.
QByteArray selected(const QByteArray& members) {
    return R"({"projects": [{"selected": true, )" + members + "}]}";
}
}  // namespace

class BadLiveSessionAnswerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void fallbacks_data();
    void fallbacks();
    void largestAnswers_data();
    void largestAnswers();
};

void BadLiveSessionAnswerTest::fallbacks_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thread");

    QTest::newRow("top level number") << QByteArray("42") << kProject << kThread;
    QTest::newRow("top level null") << QByteArray("null") << kProject << kThread;
    QTest::newRow("top level true") << QByteArray("true") << kProject << kThread;
    QTest::newRow("empty object") << QByteArray("{}") << kProject << kThread;
    QTest::newRow("member names are case-sensitive")
        << QByteArray(R"({"Projects": [{"selected": true, "title": "P"}]})") << kProject << kThread;
    QTest::newRow("number too large for a double")
        << selected(R"("title": 1e999, "thread_name": -0)") << kProject << kThread;
    QTest::newRow("text holding only an escaped NUL is not empty")
        << selected(R"("title": "\u0000", "thread_name": "a\u0000b")") << QString(QChar(0))
        << QStringLiteral("a") + QChar(0) + QStringLiteral("b");

    QTest::newRow("100,000 nested arrays") << QByteArray(100000, '[') << kProject << kThread;
    QTest::newRow("100,000 nested objects")
        << repeated(R"({"projects": )", 100000) << kProject << kThread;
    QTest::newRow("100,000 nested arrays in a member spoil the whole answer")
        << selected(R"("title": "P", "thread_name": )" + QByteArray(100000, '[')) << kProject
        << kThread;
    // A list that is not empty is a thread name in Python's sense, though not a text.
    QTest::newRow("1,000 closed nested arrays in a member leave the title")
        << selected(R"("title": "P", "thread_name": )" + QByteArray(1000, '[') +
                    QByteArray(1000, ']'))
        << QStringLiteral("P") << kThread;
}

void BadLiveSessionAnswerTest::fallbacks() {
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(QString, thread);
    const auto [gotTitle, gotThread] =
        readLiveSessionAnswer({LocalServiceReply::Outcome::answered, body});
    QCOMPARE(gotTitle, title);
    QCOMPARE(gotThread, thread);
}

// The largest bodies the local service's client passes on. Built in the test function, so that
// only one of them is in memory at a time.
void BadLiveSessionAnswerTest::largestAnswers_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("1 MiB title is taken whole") << 0;
    QTest::newRow("1 MiB of blanks before the object") << 1;
    QTest::newRow("1 MiB of text that is not JSON") << 2;
    QTest::newRow("1 MiB of open brackets") << 3;
}

void BadLiveSessionAnswerTest::largestAnswers() {
    QFETCH(int, shape);
    const qsizetype size = LocalService::kBodyLimitBytes;
    QByteArray body;
    QString title = kProject;
    QString thread = kThread;
    switch (shape) {
        case 0: {
            const QByteArray frame = selected(R"("title": "", "thread_name": "T")");
            title = QString(size - frame.size(), u'x');
            body = selected(R"("title": ")" + title.toLatin1() + R"(", "thread_name": "T")");
            thread = QStringLiteral("T");
            break;
        }
        case 1: {
            const QByteArray object = selected(R"("title": "P")");
            body = QByteArray(size - object.size(), ' ') + object;
            title = thread = QStringLiteral("P");
            break;
        }
        case 2:
            body = QByteArray(size, 'x');
            break;
        default:
            body = QByteArray(size, '[');
            break;
    }
    QCOMPARE(body.size(), size);
    const auto [gotTitle, gotThread] =
        readLiveSessionAnswer({LocalServiceReply::Outcome::answered, body});
    QVERIFY(gotTitle == title);  // QCOMPARE would print a megabyte
    QCOMPARE(gotThread, thread);
}

QTEST_GUILESS_MAIN(BadLiveSessionAnswerTest)
#include "tst_bad_live_session_answer.moc"
