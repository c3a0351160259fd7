// The stop script as bash runs it, as root in PID and network namespaces of the test's own
// (in-private-namespace.sh): its per-user job lines against a systemctl that records its calls,
// and what its pattern and port lines end beside the demo backend's service: the service, and
// none of a client of it, another user's listener or another user's process that names it.
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "control/StopControl.h"
#include "fakes/TestSupport.h"
#include "fixtures/DemoBackend.h"
#include "process/ShellRunner.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

constexpr int kHangGuardMs = 60000;
constexpr unsigned kNobody = 65534;

// tests/fixtures/bystander.py: answers each line it reads, beside what it holds.
class Bystander {
  public:
    // `otherUser`: runs as nobody, through setpriv. The source goes on the command line: the
    // other user may not be allowed to read the source tree (a checkout in a private folder).
    bool start(bool otherUser, const QStringList& arguments) {
        QStringList command = {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                               QString::fromUtf8(readFileBytes(
                                   sourcePath(QStringLiteral("tests/fixtures/bystander.py"))))};
        command += arguments;
        if (otherUser) {
            command = QStringList{QStringLiteral("--reuid=%1").arg(kNobody),
                                  QStringLiteral("--regid=%1").arg(kNobody),
                                  QStringLiteral("--clear-groups")} +
                      command;
            process_.start(QStringLiteral("/usr/bin/setpriv"), command);
        } else {
            process_.start(command.takeFirst(), command);
        }
        return answers("ready");
    }
    // Asks it to echo a line: only a living process does.
    bool alive() {
        process_.write("still here\n");
        return answers("still here");
    }
    ~Bystander() {
        process_.kill();
        process_.waitForFinished(kHangGuardMs);
    }

  private:
    bool answers(const QByteArray& expected) {
        QDeadlineTimer deadline(kHangGuardMs);
        // waitForReadyRead gives up when the process has ended, or at the hang guard.
        while (!process_.canReadLine() &&
               process_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        }
        return process_.canReadLine() && process_.readLine().trimmed() == expected;
    }

    QProcess process_;
};

}  // namespace

class StopScriptTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0 || qEnvironmentVariable("LUMAPAD_PRIVATE_NAMESPACE") != u"1") {
            QSKIP(
                "needs root in PID and network namespaces of its own "
                "(tests/fixtures/in-private-namespace.sh)");
        }
    }

    void userJobLines_data() {
        QTest::addColumn<QString>("systemctl");  // the fake's script; empty: none on PATH
        QTest::addColumn<QStringList>("calls");
        const QString probe = QStringLiteral("--user show-environment");
        QStringList stops;
        for (const char* label :
             {"com.lumapad.mac-service", "com.lumapad.mac-tunnel", "com.lumapad.desktop-bridge",
              "com.tavrel.mac-service", "com.tavrel.mac-tunnel", "com.tavrel.desktop-bridge"}) {
            stops << probe << QStringLiteral("--user stop --no-block %1.service").arg(label);
        }
        QTest::newRow("a user manager answers: the six units are stopped")
            << QStringLiteral("exit 0") << stops;
        QTest::newRow("no user manager: the bus error is not shown")
            << QStringLiteral("echo 'Failed to connect to bus: No medium found' >&2; exit 1")
            << QStringList(6, probe);
        QTest::newRow("no systemctl: no command-not-found") << QString() << QStringList();
    }
    void userJobLines() {
        QFETCH(QString, systemctl);
        QFETCH(QStringList, calls);
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("calls.log"));
        // PATH holds only what the other lines run, and the fake when there is one.
        for (const char* tool : {"pkill", "lsof", "xargs", "kill"}) {
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool),
                                bin.filePath(QLatin1String(tool))));
        }
        if (!systemctl.isEmpty()) {
            const QString fake = bin.filePath(QStringLiteral("systemctl"));
            QVERIFY(writeFileBytes(fake, "#!/bin/bash\necho \"$*\" >>" + QFile::encodeName(log) +
                                             "\n[ \"$2\" = show-environment ] || exit 0\n" +
                                             systemctl.toUtf8() + "\n"));
            QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner));
        }

        QProcess bash;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), bin.path());
        environment.insert(kStopScriptVariable,
                           backendServiceStopScript(::getuid(), UserJobManager::systemdUser));
        bash.setProcessEnvironment(environment);
        bash.setProcessChannelMode(QProcess::MergedChannels);
        bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), stopScriptLauncher()});
        QVERIFY(bash.waitForFinished(kHangGuardMs));
        QCOMPARE(bash.exitCode(), 0);
        // Nothing runs, nothing is loaded: the script has nothing to say.
        QCOMPARE(QString::fromUtf8(bash.readAll()), QString());
        QStringList called = QString::fromUtf8(readFileBytes(log)).split(QLatin1Char('\n'));
        called.removeAll(QString());
        QCOMPARE(called, calls);
    }

    void onlyTheBackendIsStopped() {
        QVERIFY(QFile::exists(QStringLiteral("/usr/bin/setpriv")));
        DemoBackend demo;
        QVERIFY2(demo.isValid(), qPrintable(demo.errorString()));
        QVERIFY2(demo.startService(), qPrintable(demo.errorString()));
        const qint64 service = demo.servicePid();

        Bystander client, otherListener, otherNamesake;
        QVERIFY(client.start(false, {QStringLiteral("connect"), QStringLiteral("8765")}));
        QVERIFY(otherListener.start(true, {QStringLiteral("listen"), QStringLiteral("8766")}));
        QVERIFY(otherNamesake.start(true, {QStringLiteral("idle"), demo.serviceName()}));

        // As the program runs it: the real runner, its login shell, the 8 s bound.
        ShellRunner runner;
        const CommandResult result =
            runner.run(stopScriptLauncher(), 8.0,
                       {{kStopScriptVariable,
                         backendServiceStopScript(::getuid(), UserJobManager::systemdUser)}});
        QVERIFY2(result.ok, qPrintable(result.output));

        QVERIFY(DemoBackend::waitForProcessGone(service, kHangGuardMs));
        QVERIFY(DemoBackend::waitForPortRefusing(kHangGuardMs));
        QVERIFY2(client.alive(), "a client of the service (our own user) was killed");
        QVERIFY2(otherListener.alive(), "another user's listener on 8766 was killed");
        QVERIFY2(otherNamesake.alive(), "another user's process naming the service was killed");
    }
};

QTEST_GUILESS_MAIN(StopScriptTest)
#include "tst_stop_script.moc"
