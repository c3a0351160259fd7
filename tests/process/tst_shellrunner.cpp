// The shell command runner against the real /bin/bash.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "base/ShellText.h"
#include "process/ShellRunner.h"
#include "support/RunnerSupport.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QString kNoOutput = QStringLiteral("沒有輸出。");
const QString kTimedOut = QStringLiteral("命令逾時，已停止等待。");

QString afterOutput(const QString& output) {
    return output + u'\n' + kTimedOut;
}

// Blocks signals in the calling thread and ignores others in the whole process for its
// lifetime, the way a worker thread or a program that ignores SIGPIPE would.
class SignalNoise {
  public:
    SignalNoise() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : {SIGTERM, SIGINT, SIGUSR1, SIGCHLD, SIGALRM}) {
            sigaddset(&blocked, signal);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &savedMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < std::size(kIgnored); ++i) {
            sigaction(kIgnored[i], &ignore, &saved_[i]);
        }
    }
    ~SignalNoise() {
        for (size_t i = 0; i < std::size(kIgnored); ++i) {
            sigaction(kIgnored[i], &saved_[i], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }
    SignalNoise(const SignalNoise&) = delete;
    SignalNoise& operator=(const SignalNoise&) = delete;

  private:
    static constexpr int kIgnored[] = {SIGPIPE, SIGHUP, SIGUSR2, SIGQUIT};
    sigset_t savedMask_;
    struct sigaction saved_[std::size(kIgnored)];
};

pid_t firstLineAsPid(const QString& output) {
    return pid_t(output.section(u'\n', 0, 0).toInt());
}

}  // namespace

class ShellRunnerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void results_data();
    void results();
    void largeOutputOnBothStreamsIsDrainedAndCut();
    void outputBound_data();
    void outputBound();
    void fourHundredMegabytesCostOnlyTheBound();
    void pipesHeldByDescendants_data();
    void pipesHeldByDescendants();
    void shellIgnoringTheStopIsReapedLater();
    void endRunningCommandsEndsWhatRunsNowOnly();
    void childStartsClean_data();
    void childStartsClean();
    void extraEnvironmentReachesOnlyThatChild();
    void launchFailure_data();
    void launchFailure();
    void noDescriptorOrChildLeftAfterManyCalls();

  private:
    ShellRunner runner_;
    QTemporaryDir home_;
    int inheritableFd_ = -1;
    // Long enough for a login shell to print or set its traps before a time-out stops it.
    double grace_ = 1.0;
};

void ShellRunnerTest::initTestCase() {
    QVERIFY(home_.isValid());
    isolateLoginProfile(home_.path());
    grace_ = shellGraceSeconds(runner_);
    // A descriptor without close-on-exec, as a library might leave one: it must not reach
    // the child.
    inheritableFd_ = ::open("/dev/null", O_RDONLY);
    QVERIFY(inheritableFd_ > 2);
}

void ShellRunnerTest::cleanupTestCase() {
    ::close(inheritableFd_);
}

void ShellRunnerTest::results_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");

    // Normal ends.
    QTest::newRow("silent success") << "true" << 10.0 << true << kNoOutput;
    QTest::newRow("silent failure") << "exit 1" << 10.0 << false << kNoOutput;
    QTest::newRow("blanks only count as silent")
        << "printf ' \\n\\t\\r\\n  '" << 10.0 << true << kNoOutput;
    QTest::newRow("trimmed at both ends, inner lines kept")
        << "printf '\\n  first\\n\\n  second \\n\\n'" << 10.0 << true << "first\n\n  second";
    QTest::newRow("stdout before stderr on one line, stderr written first")
        << "printf b >&2; printf a" << 10.0 << true << "ab";
    QTest::newRow("failure keeps its output") << "echo broken; exit 3" << 10.0 << false << "broken";
    QTest::newRow("killed by a signal is a failure")
        << "echo going; kill -KILL $$" << 10.0 << false << "going";
    QTest::newRow("runs as a login shell")
        << "shopt -q login_shell && echo login" << 10.0 << true << "login";
    QTest::newRow("command is one argument") << "echo $# \"$0\"" << 10.0 << true << "0 /bin/bash";
    QTest::newRow("non-ASCII output")
        << "echo '連線正常 🟢'" << 10.0 << true << "連線正常 🟢";

    // Strict UTF-8 over the joined bytes.
    QTest::newRow("invalid UTF-8 is no output") << "printf 'ok\\377'" << 10.0 << true << kNoOutput;
    QTest::newRow("invalid UTF-8 on stderr spoils stdout")
        << "echo fine; printf '\\377' >&2" << 10.0 << true << kNoOutput;
    QTest::newRow("sequence cut off at the end is invalid")
        << "printf 'ok\\344\\270'" << 10.0 << true << kNoOutput;
    QTest::newRow("character split across the two streams")
        << "printf '\\344\\270'; printf '\\255' >&2" << 10.0 << true << "中";
    QTest::newRow("invalid UTF-8 keeps the failure")
        << "printf '\\377'; exit 2" << 10.0 << false << kNoOutput;

    // Time-outs. Output written before the deadline comes first; the grace is measured to let
    // a login shell get there.
    QTest::newRow("time-out after output")
        << "echo before; sleep 600" << grace_ << false << afterOutput("before");
    QTest::newRow("time-out after stderr output")
        << "echo late >&2; sleep 600" << grace_ << false << afterOutput("late");
    QTest::newRow("time-out output trimmed before the notice")
        << "printf '  x \\n\\n'; sleep 600" << grace_ << false << afterOutput("x");
    QTest::newRow("time-out without output") << "sleep 30" << 0.3 << false << kTimedOut;
    QTest::newRow("zero time-out stops at once") << "sleep 30" << 0.0 << false << kTimedOut;
    QTest::newRow("negative time-out stops at once") << "sleep 30" << -5.0 << false << kTimedOut;
    QTest::newRow("clean exit on SIGTERM is still a time-out")
        << "trap 'echo stopped; exit 0' TERM; echo started; sleep 600 & wait" << grace_ << false
        << afterOutput("started\nstopped");
    QTest::newRow("SIGINT follows when SIGTERM is ignored")
        << "trap '' TERM; trap 'echo interrupted; exit 0' INT; echo started; sleep 600" << grace_
        << false << afterOutput("started\ninterrupted");
}

void ShellRunnerTest::results() {
    QFETCH(QString, command);
    QFETCH(double, timeout);
    QFETCH(bool, ok);
    QFETCH(QString, output);

    QCOMPARE(runner_.run(command, timeout), (CommandResult{ok, output}));
}

void ShellRunnerTest::largeOutputOnBothStreamsIsDrainedAndCut() {
    // Both streams write at the same time, each far beyond a pipe's capacity: a runner that
    // reads only after the end, or one stream after the other, stalls until the time-out; one
    // that stops reading at its bound kills the writers with SIGPIPE (pipefail makes that a
    // failure).
    const QString command = QStringLiteral(
        "set -o pipefail; { head -c 3000000 /dev/zero | tr '\\0' b >&2 & } ; "
        "head -c 100000000 /dev/zero | tr '\\0' a; wait $!");

    const CommandResult result = runner_.run(command, 120);

    QVERIFY(result.ok);
    QCOMPARE(result.output,
             QString(qsizetype(ShellRunner::kOutputLimitBytes), u'a') + u'\n' + outputCutMarker());
}

void ShellRunnerTest::outputBound_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");
    const auto limit = qsizetype(ShellRunner::kOutputLimitBytes);
    const QString cut = u'\n' + outputCutMarker();
    QTest::newRow("exactly the bound is whole")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(limit) << QString(limit, u'x');
    QTest::newRow("one byte more is cut")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(limit + 1)
        << QString(limit, u'x') + cut;
    // A character across the bound goes whole; the text before it stays valid UTF-8.
    QTest::newRow("a four-byte character across the bound")
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; printf '\\360\\237\\230\\200tail'")
               .arg(limit - 2)
        << QString(limit - 2, u'x') + cut;
    QTest::newRow("standard output first, then standard error's beginning")
        << QStringLiteral("echo -n out; head -c %1 /dev/zero | tr '\\0' e >&2").arg(2 * limit)
        << QStringLiteral("out") + QString(limit - 3, u'e') + cut;
    QTest::newRow("a 40 MB line")
        << QStringLiteral(
               "set -o pipefail; head -c 41943040 /dev/zero | tr '\\0' L; echo; echo end")
        << QString(limit, u'L') + cut;
}

void ShellRunnerTest::outputBound() {
    QFETCH(QString, command);
    QFETCH(QString, output);
    const CommandResult result = runner_.run(command, 120);
    QVERIFY(result.ok);
    QCOMPARE(result.output, output);
}

void ShellRunnerTest::fourHundredMegabytesCostOnlyTheBound() {
    // The child runs to its end (its exit status is the pipeline's, SIGPIPE would show), a
    // failing status still comes through, and the memory for the output is never taken.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const CommandResult result = runner_.run(
        QStringLiteral("set -o pipefail; head -c 419430400 /dev/zero | tr '\\0' M && exit 3"), 300);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    QCOMPARE(result.ok, false);
    QCOMPARE(result.output,
             QString(qsizetype(ShellRunner::kOutputLimitBytes), u'M') + u'\n' + outputCutMarker());
    // ru_maxrss is in kilobytes; a whole copy would add 400 MB (800 MB as text).
    qInfo("resident memory peak: %ld kB before, %ld kB after", before.ru_maxrss, after.ru_maxrss);
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 100 * 1024,
             qPrintable(QStringLiteral("%1 kB more").arg(after.ru_maxrss - before.ru_maxrss)));
}

void ShellRunnerTest::pipesHeldByDescendants_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<bool>("timedOut");

    // A daemon left behind by a command that ended by itself is not the runner's to stop.
    QTest::newRow("background child after a normal end")
        << "sleep infinity & echo $!" << 60.0 << false;
    // The group's stop reaches bash but not a descendant that ignores it.
    QTest::newRow("stop-proof child after a time-out")
        << "(trap '' TERM INT; exec sleep infinity) & echo $!; sleep 600" << grace_ << true;
}

void ShellRunnerTest::pipesHeldByDescendants() {
    QFETCH(QString, command);
    QFETCH(double, timeout);
    QFETCH(bool, timedOut);

    // The test's own time limit guards against the call waiting for the pipes' end.
    const CommandResult result = runner_.run(command, timeout);

    const pid_t descendant = firstLineAsPid(result.output);
    QVERIFY2(descendant > 0, qPrintable(result.output));
    const bool alive = isAlive(descendant);
    ::kill(descendant, SIGKILL);
    QVERIFY(alive);
    const QString pidText = QString::number(descendant);
    QCOMPARE(result, (CommandResult{!timedOut, timedOut ? afterOutput(pidText) : pidText}));
}

void ShellRunnerTest::shellIgnoringTheStopIsReapedLater() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("release")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    // bash ignores both stop signals and waits on the FIFO, so it outlives the call.
    const CommandResult result =
        runner_.run(QStringLiteral("trap '' TERM INT; echo $$; read -r line < %1; echo \"$line\"")
                        .arg(shellEscape(QFile::decodeName(fifo))),
                    grace_);

    const pid_t shell = firstLineAsPid(result.output);
    QVERIFY2(shell > 0, qPrintable(result.output));
    QCOMPARE(result, (CommandResult{false, afterOutput(QString::number(shell))}));
    QVERIFY(isAlive(shell));

    const int writer = ::open(fifo.constData(), O_WRONLY);  // bash is the reader
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, "go\n", 3), ssize_t(3));
    ::close(writer);

    // Reaping happens on the runner's own background thread; no zombie may stay.
    QTRY_VERIFY_WITH_TIMEOUT(isReaped(shell), 30'000);
}

// The program's end: commands running on other threads are ended as a time-out would end them,
// not awaited; the runner itself goes on working for what starts afterwards (the backend stop).
void ShellRunnerTest::endRunningCommandsEndsWhatRunsNowOnly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int kRuns = 2;
    std::array<CommandResult, kRuns> results;
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        const QString marker = dir.filePath(QString::number(i));
        threads.emplace_back([this, &results, i, marker] {
            // A long time-out: only the end request can stop it within the test's guard.
            results[i] =
                runner_.run(QStringLiteral("sleep 300 & echo $! > %1.tmp && mv %1.tmp %1; wait")
                                .arg(shellEscape(marker)),
                            3600);
        });
    }
    std::vector<pid_t> sleepers;
    for (int i = 0; i < kRuns; ++i) {
        QFile marker(dir.filePath(QString::number(i)));
        QTRY_VERIFY_WITH_TIMEOUT(marker.exists(), 60'000);
        QVERIFY(marker.open(QIODevice::ReadOnly));
        sleepers.push_back(pid_t(marker.readAll().trimmed().toInt()));
        QVERIFY(sleepers.back() > 0);
    }

    runner_.endRunningCommands();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kRuns; ++i) {
        QCOMPARE(results[i], (CommandResult{false, kTimedOut}));
        // The whole group got the signal, the background sleep too.
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(sleepers[i]), 30'000);
    }
    QCOMPARE(runner_.run(QStringLiteral("echo after"), 60), (CommandResult{true, "after"}));
}

void ShellRunnerTest::childStartsClean_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");

    QTest::newRow("standard input is /dev/null") << "readlink /proc/$$/fd/0"
                                                 << "/dev/null";
    QTest::newRow("unread standard input is at its end") << "read -r line; echo \"read status $?\""
                                                         << "read status 1";
    QTest::newRow("only the three standard descriptors")
        << "cd /proc/$$/fd && for fd in *; do if [ -e \"$fd\" ]; then echo \"$fd\"; fi; done"
        << "0\n1\n2";
    // What every command of the backend inherits through exec.
    QTest::newRow("no blocked and no ignored signal")
        << "exec grep -E '^Sig(Blk|Ign):' /proc/self/status"
        << "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000";
    QTest::newRow("process group of its own")
        << "set -- $(cat /proc/$$/stat); [ \"$5\" = $$ ] && echo own group"
        << "own group";
    QTest::newRow("working directory is the program's") << "pwd" << QDir::currentPath();
}

void ShellRunnerTest::childStartsClean() {
    QFETCH(QString, command);
    QFETCH(QString, output);

    const SignalNoise noise;
    QCOMPARE(runner_.run(command, 10), (CommandResult{true, output}));
}

void ShellRunnerTest::extraEnvironmentReachesOnlyThatChild() {
    qputenv("LUMAPAD_RUNNER_INHERITED", "from program");
    qputenv("LUMAPAD_RUNNER_SHADOWED", "program value");
    const QString secret = QStringLiteral("s3cr3t=with blanks\nand 中文");
    const ExtraEnvironment extra = {{QStringLiteral("LUMAPAD_RUNNER_TOKEN"), secret},
                                    {QStringLiteral("LUMAPAD_RUNNER_SHADOWED"), "child value"}};

    const CommandResult result = runner_.run(
        QStringLiteral("printf '%s|' \"$LUMAPAD_RUNNER_INHERITED\" \"$LUMAPAD_RUNNER_SHADOWED\" "
                       "\"$LUMAPAD_RUNNER_TOKEN\"; env | grep -c '^LUMAPAD_RUNNER_SHADOWED='; "
                       "tr '\\0' ' ' < /proc/$$/cmdline"),
        10, extra);

    QVERIFY(result.ok);
    const QString expectedStart = "from program|child value|" + secret + "|1\n/bin/bash -lc ";
    QVERIFY2(result.output.startsWith(expectedStart), qPrintable(result.output));
    QVERIFY(!result.output.mid(expectedStart.size()).contains(QStringLiteral("s3cr3t")));

    QCOMPARE(qgetenv("LUMAPAD_RUNNER_SHADOWED"), QByteArray("program value"));
    QCOMPARE(runner_.run(QStringLiteral("echo \"${LUMAPAD_RUNNER_TOKEN-unset}\""), 10),
             (CommandResult{true, QStringLiteral("unset")}));
}

void ShellRunnerTest::launchFailure_data() {
    QTest::addColumn<int>("freeDescriptors");  // -1: no limit
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("error");

    QTest::newRow("no descriptor for the output pipe") << 0 << "echo started" << EMFILE;
    QTest::newRow("no descriptor for the error pipe") << 2 << "echo started" << EMFILE;
    // Linux refuses a single exec argument longer than 32 pages.
    QTest::newRow("command line too long for exec")
        << -1 << "echo " + QString(200'000, u'x') << E2BIG;
}

void ShellRunnerTest::launchFailure() {
    QFETCH(int, freeDescriptors);
    QFETCH(QString, command);
    QFETCH(int, error);

    const QMap<int, QByteArray> before = openDescriptors();
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (freeDescriptors >= 0) {
        // New descriptors take the lowest free numbers, which must lie below the limit: the
        // limit is the number of the first free descriptor that may not be used.
        int limit = 0;
        for (int free = 0;; ++limit) {
            if (!before.contains(limit) && free++ == freeDescriptors) {
                break;
            }
        }
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(limit);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    const CommandResult result = runner_.run(command, 10);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    QCOMPARE(result, (CommandResult{false, QString::fromLocal8Bit(std::strerror(error))}));
    QCOMPARE(openDescriptors(), before);
    QVERIFY(hasNoChild());
}

void ShellRunnerTest::noDescriptorOrChildLeftAfterManyCalls() {
    const QMap<int, QByteArray> before = openDescriptors();

    struct Call {
        const char* command;
        double timeout;
        bool ok;
    };
    // Normal ends, a failure with output on both streams, and a stop right after the start.
    const Call calls[] = {{"true", 10, true},
                          {"echo out; echo err >&2; exit 3", 10, false},
                          {"sleep 30", 0, false},
                          {"printf '\\377'", 10, true}};
    for (int i = 0; i < 2000; ++i) {
        const Call& call = calls[i % std::size(calls)];
        const CommandResult result = runner_.run(QString::fromLatin1(call.command), call.timeout);
        QVERIFY2(result.ok == call.ok, qPrintable(result.output));
    }

    // Every descriptor now open was open before (descriptors that the background reaper
    // closed meanwhile may be gone).
    const QMap<int, QByteArray> after = openDescriptors();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QVERIFY2(before.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("leaked fd %1 -> %2")
                                .arg(it.key())
                                .arg(QString::fromLocal8Bit(it.value()))));
    }
    QVERIFY(hasNoChild());
}

QTEST_GUILESS_MAIN(ShellRunnerTest)
#include "tst_shellrunner.moc"
