// The descriptor limit at start-up: a lowered soft limit is raised to the hard one, and a hard
// limit too low for the program makes it say so and leave instead of hanging in its first window.
#include <sys/resource.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/linux/session/DescriptorLimit.h"

using namespace lumapad;

class DescriptorLimitTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void softLimitIsRaisedToTheHardOne() {
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        lowered.rlim_cur = 20;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const std::optional<QString> problem = raiseDescriptorLimit(16);
        rlimit now{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(problem, std::nullopt);
        QCOMPARE(now.rlim_cur, saved.rlim_max);
        QCOMPARE(now.rlim_max, saved.rlim_max);
    }

    void tooFewIsSaid() {
        rlimit now{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        const std::optional<QString> problem = raiseDescriptorLimit(now.rlim_max + 1);
        QVERIFY(problem.has_value());
        QCOMPARE(*problem,
                 QStringLiteral("Lumapad 需要至少 %1 個檔案描述元，目前的上限只有 %2（ulimit -n）；"
                                "請提高上限後再啟動。")
                     .arg(qulonglong(now.rlim_max + 1))
                     .arg(qulonglong(now.rlim_max)));
    }

    void theProgramLeavesWithTheMessage() {
        // `ulimit -n 20` in the shell that starts it: soft and hard limit 20.
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral("/usr/bin/prlimit"),
                      {QStringLiteral("--nofile=20:20"), QStringLiteral("--"),
                       QStringLiteral(LUMAPAD_PROGRAM)});
        QVERIFY(program.waitForStarted(60000));
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
            QFAIL("the program kept running with 20 descriptors");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(program.readAllStandardError())
                    .contains(QStringLiteral("目前的上限只有 20")));
    }
};

QTEST_GUILESS_MAIN(DescriptorLimitTest)
#include "tst_descriptor_limit.moc"
