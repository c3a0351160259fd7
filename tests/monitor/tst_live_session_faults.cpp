// The live session request through the real runner, bash, python3 and curl, against something on
// 127.0.0.1:8765 that is not a healthy local service: the request always ends (within curl's
// 5-second limit and the runner's 12 seconds) and the menu keeps its fallbacks.
#include <QProcess>
#include <QtTest>

#include "fakes/TestSupport.h"
#include "monitor/LiveSession.h"
#include "process/ShellRunner.h"

using namespace lumapad;

class LiveSessionFaultsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void faults_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("service killed mid-request") << QStringLiteral("die-mid-request");
        QTest::newRow("port taken by another program") << QStringLiteral("not-http");
        QTest::newRow("service slower than curl's limit") << QStringLiteral("slow");
        QTest::newRow("a 100 MB answer") << QStringLiteral("huge");
    }
    void faults() {
        QFETCH(QString, mode);
        QProcess service;
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(
            QStringLiteral("/usr/bin/python3"),
            {testing::sourcePath(QStringLiteral("tests/monitor/faulty_service.py")), mode});
        QVERIFY(service.waitForReadyRead(30000));
        QCOMPARE(service.readLine().trimmed(), QByteArray("ready"));

        const CommandResult result =
            ShellRunner().run(liveSessionCommand(), 12.0,
                              {{kLiveSessionTokenVariable, QStringLiteral("secret-token")}});
        QVERIFY2(!result.output.contains(QStringLiteral("命令逾時")), qPrintable(result.output));
        const auto [title, thread] = readLiveSessionAnswer(result);
        QCOMPARE(title, QStringLiteral("目前專案"));
        QCOMPARE(thread, QStringLiteral("尚未取得"));
        QVERIFY(!result.output.contains(QStringLiteral("secret-token")));

        service.kill();
        service.waitForFinished(30000);
    }
};

QTEST_GUILESS_MAIN(LiveSessionFaultsTest)
#include "tst_live_session_faults.moc"
