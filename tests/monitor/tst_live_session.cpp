// Reading the local service's answer to the live session request: which project is the selected
// one, and the two texts the menu shows for it.
#include <QTest>

#include "monitor/LiveSession.h"

using namespace lumapad;
using Outcome = LocalServiceReply::Outcome;

Q_DECLARE_METATYPE(lumapad::LocalServiceReply::Outcome)

class LiveSessionTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void readAnswer_data();
    void readAnswer();
};

void LiveSessionTest::readAnswer_data() {
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thread");

    const QString project = QStringLiteral("目前專案");
    const QString thread = QStringLiteral("尚未取得");
    const QByteArray two =
        R"({"projects": [{"selected": false, "title": "A", "thread_name": "a"},
                         {"selected": true, "title": "專案 B", "thread_name": "會話 b"},
                         {"selected": true, "title": "C", "thread_name": "c"}]})";
    QTest::newRow("first selected of two") << Outcome::answered << two << "專案 B"
                                           << "會話 b";
    QTest::newRow("another user's end: the body is not read")
        << Outcome::notOurs << two << project << thread;
    QTest::newRow("no whole answer") << Outcome::failed << two << project << thread;
    QTest::newRow("no project selected")
        << Outcome::answered << QByteArray(R"({"projects": [{"selected": false, "title": "A"},
                                                           {"title": "B"}]})")
        << project << thread;
    QTest::newRow("selected in Python's sense")
        << Outcome::answered
        << QByteArray(
               R"({"projects": [{"selected": 0, "title": "A"}, {"selected": "", "title": "B"},
                                       {"selected": [], "title": "C"}, {"selected": {}, "title": "E"},
                                       {"selected": null, "title": "F"}, {"selected": 0.0, "title": "G"},
                                       {"selected": "no", "title": "D"}]})")
        << "D"
        << "D";
    QTest::newRow("a list that is not empty is selected")
        << Outcome::answered << QByteArray(R"({"projects": [{"selected": [0], "title": "A"}]})")
        << "A"
        << "A";
    QTest::newRow("title without thread name")
        << Outcome::answered << QByteArray(R"({"projects": [{"selected": true, "title": "A"}]})")
        << "A"
        << "A";
    QTest::newRow("empty thread name falls back to the title")
        << Outcome::answered
        << QByteArray(R"({"projects": [{"selected": true, "title": "A", "thread_name": ""}]})")
        << "A"
        << "A";
    QTest::newRow("a thread name that is not text is not replaced by the title")
        << Outcome::answered
        << QByteArray(R"({"projects": [{"selected": true, "title": "A", "thread_name": 5}]})")
        << "A" << thread;
    QTest::newRow("empty title")
        << Outcome::answered
        << QByteArray(R"({"projects": [{"selected": true, "title": "", "thread_name": "T"}]})")
        << project << "T";
    QTest::newRow("a title that is not text, no thread name")
        << Outcome::answered << QByteArray(R"({"projects": [{"selected": true, "title": 7}]})")
        << project << thread;
    QTest::newRow("escaped non-ASCII text")
        << Outcome::answered
        << QByteArray(R"({"projects": [{"selected": true, "title": "\u5c08\u6848",
                                        "thread_name": "\ud83d\ude00"}]})")
        << "專案"
        << "😀";
    QTest::newRow("blank lines around the object")
        << Outcome::answered
        << QByteArray("\r\n {\"projects\": [{\"selected\": true, \"title\": \"A\"}]}\n\n") << "A"
        << "A";
    QTest::newRow("empty project list")
        << Outcome::answered << QByteArray(R"({"projects": []})") << project << thread;
    QTest::newRow("no projects member")
        << Outcome::answered << QByteArray(R"({"detail": "unauthorized"})") << project << thread;
    QTest::newRow("projects false in Python's sense")
        << Outcome::answered << QByteArray(R"({"projects": {}})") << project << thread;
    QTest::newRow("projects neither false nor a list")
        << Outcome::answered << QByteArray(R"({"projects": {"selected": true, "title": "A"}})")
        << project << thread;
    QTest::newRow("an element that is not an object spoils the list")
        << Outcome::answered << QByteArray(R"({"projects": [{"selected": true, "title": "A"}, 7]})")
        << project << thread;
    QTest::newRow("garbage body") << Outcome::answered << QByteArray("<html>oops") << project
                                  << thread;
    QTest::newRow("empty body") << Outcome::answered << QByteArray() << project << thread;
    QTest::newRow("answer not an object")
        << Outcome::answered << QByteArray(R"([{"selected": true, "title": "A"}])") << project
        << thread;
    QTest::newRow("text after the object")
        << Outcome::answered
        << QByteArray("{\"projects\": [{\"selected\": true, \"title\": \"A\"}]}\nWarning: x")
        << project << thread;
    // Decoding must fail, not pass a replacement character on to the menu.
    QTest::newRow("invalid UTF-8 in a title")
        << Outcome::answered
        << QByteArray("{\"projects\": [{\"selected\": true, \"title\": \"A\xff\"}]}") << project
        << thread;
    QTest::newRow("a byte order mark before the object")
        << Outcome::answered
        << QByteArray("\xef\xbb\xbf{\"projects\": [{\"selected\": true, \"title\": \"A\"}]}")
        << project << thread;
}

void LiveSessionTest::readAnswer() {
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(QString, thread);
    QCOMPARE(readLiveSessionAnswer({outcome, body}), std::make_pair(title, thread));
}

QTEST_GUILESS_MAIN(LiveSessionTest)
#include "tst_live_session.moc"
