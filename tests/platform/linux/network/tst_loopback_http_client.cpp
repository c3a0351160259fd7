// The local service's request over a plain socket, against a stand-in service of this user on
// 127.0.0.1:8765 (the token's bytes as sent, a refused token), against things there that are not
// a healthy service (the request always ends within its time and keeps nothing), and what is
// never sent at all.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <thread>

#include "fakes/TestSupport.h"
#include "platform/linux/network/LoopbackHttpClient.h"

using namespace lumapad;
using Outcome = LocalServiceReply::Outcome;

namespace {

constexpr int kHangGuardMs = 60000;
const QString kPath = QStringLiteral("/desktop/projects");

bool waitForLine(QProcess& process, const QByteArray& expected, QByteArray* seen = nullptr) {
    QDeadlineTimer deadline(kHangGuardMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (seen != nullptr) {
                *seen += line + '\n';
            }
            if (line.startsWith(expected)) {
                return true;
            }
        }
        if (process.state() == QProcess::NotRunning) {
            return false;
        }
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

bool startPython(QProcess& process, const QString& script, const QStringList& arguments = {}) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{testing::sourcePath(script)} + arguments);
    return waitForLine(process, "ready");
}

void stop(QProcess& process) {
    process.closeWriteChannel();
    if (!process.waitForFinished(kHangGuardMs)) {
        process.kill();
        process.waitForFinished();
    }
}

}  // namespace

class LoopbackHttpClientTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void standInService_data();
    void standInService();
    void faultsOfTheService_data();
    void faultsOfTheService();
    void nothingListens();
    void whatCannotStandInARequestIsNotSent_data();
    void whatCannotStandInARequestIsNotSent();
    void theProgramsEndEndsARequest();
};

void LoopbackHttpClientTest::standInService_data() {
    QTest::addColumn<QString>("serviceToken");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("body");
    const QByteArray projects = R"({"projects": [{"selected": true, "title": "A"}]})";
    const QByteArray refused = R"({"detail": "unauthorized"})";
    QTest::newRow("right token") << "s3cret"
                                 << "s3cret" << projects;
    // The body of a refusal is the answer, as curl -s gave it: it has no projects.
    QTest::newRow("wrong token gets 401 and its body") << "s3cret"
                                                       << "wrong" << refused;
    QTest::newRow("empty token is still sent") << ""
                                               << "" << projects;
    QTest::newRow("token with quotes, backslashes, blanks, tabs and $")
        << "a\"b\\c d\t$HOME'e\\\\"
        << "a\"b\\c d\t$HOME'e\\\\" << projects;
    QTest::newRow("non-ASCII token as UTF-8") << "權杖-é"
                                              << "權杖-é" << projects;
}

void LoopbackHttpClientTest::standInService() {
    QFETCH(QString, serviceToken);
    QFETCH(QString, token);
    QFETCH(QByteArray, body);
    QProcess service;
    QVERIFY2(startPython(service, QStringLiteral("tests/monitor/live_session_service.py")),
             "the stand-in service did not start (is port 8765 in use?)");
    const QJsonObject plan{{"token", serviceToken},
                           {"body", QString::fromUtf8(R"({"projects": [{"selected": true, )"
                                                      R"("title": "A"}]})")},
                           {"hold", false}};
    service.write(QJsonDocument(plan).toJson(QJsonDocument::Compact) + '\n');
    QVERIFY(service.waitForBytesWritten(kHangGuardMs));

    const LocalServiceReply reply = LoopbackHttpClient().get(8765, kPath, token, 30);
    QVERIFY(waitForLine(service, "answered"));
    stop(service);
    QCOMPARE(reply.outcome, Outcome::answered);
    QCOMPARE(reply.body, body);
}

void LoopbackHttpClientTest::faultsOfTheService_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("service killed mid-request") << QStringLiteral("die-mid-request");
    QTest::newRow("port taken by a program that is not HTTP") << QStringLiteral("not-http");
    QTest::newRow("service slower than the request's time") << QStringLiteral("slow");
    QTest::newRow("a 100 MB answer") << QStringLiteral("huge");
}

void LoopbackHttpClientTest::faultsOfTheService() {
    QFETCH(QString, mode);
    QProcess service;
    QVERIFY(startPython(service, QStringLiteral("tests/monitor/faulty_service.py"), {mode}));
    // Short, so that the slow service's row does not wait for long; the others end by
    // themselves.
    const LocalServiceReply reply =
        LoopbackHttpClient().get(8765, kPath, QStringLiteral("secret-token"), 2);
    QVERIFY(waitForLine(service, "request"));
    service.kill();
    service.waitForFinished(kHangGuardMs);
    QCOMPARE(reply, LocalServiceReply{});
}

void LoopbackHttpClientTest::nothingListens() {
    QCOMPARE(LoopbackHttpClient().get(8765, kPath, QStringLiteral("t"), 30), LocalServiceReply{});
}

void LoopbackHttpClientTest::whatCannotStandInARequestIsNotSent_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");
    // A line break in .env's value would end the header, and what follows would be a header (or
    // a request) of the token's making.
    QTest::newRow("a token with CR LF") << kPath << "t\r\nX-Evil: 1";
    QTest::newRow("a token with a NUL") << kPath << QStringLiteral("t") + QChar(0);
    QTest::newRow("a path with a blank") << "/desktop/projects HTTP/1.0"
                                         << "t";
    QTest::newRow("a relative path") << "desktop/projects"
                                     << "t";
}

void LoopbackHttpClientTest::whatCannotStandInARequestIsNotSent() {
    QFETCH(QString, path);
    QFETCH(QString, token);
    QProcess listener;
    QVERIFY(startPython(listener, QStringLiteral("tests/fixtures/recording_listener.py"),
                        {QStringLiteral("127.0.0.1"), QStringLiteral("8765")}));
    QCOMPARE(LoopbackHttpClient().get(8765, path, token, 30), LocalServiceReply{});
    stop(listener);
    const QByteArray recorded = listener.readAll();
    QVERIFY2(!recorded.contains("connection"), recorded.constData());
}

void LoopbackHttpClientTest::theProgramsEndEndsARequest() {
    QProcess service;
    QVERIFY(startPython(service, QStringLiteral("tests/monitor/faulty_service.py"),
                        {QStringLiteral("slow")}));
    LoopbackHttpClient client;
    std::optional<LocalServiceReply> reply;
    std::thread worker([&] { reply = client.get(8765, kPath, QStringLiteral("t"), 3600); });
    QVERIFY(waitForLine(service, "request"));
    client.endRunningRequests();
    worker.join();
    service.kill();
    service.waitForFinished(kHangGuardMs);
    QCOMPARE(reply, std::optional(LocalServiceReply{}));
    // A request after the end is not affected: it is made (and fails here, nothing listens).
    QCOMPARE(client.get(8765, kPath, QStringLiteral("t"), 30), LocalServiceReply{});
}

QTEST_GUILESS_MAIN(LoopbackHttpClientTest)
#include "tst_loopback_http_client.moc"
