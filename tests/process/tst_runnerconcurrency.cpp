// Calls on several threads at once, as the worker queue and the termination stop may overlap.
// Also run under ThreadSanitizer.

#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "support/RunnerSupport.h"
#include "process/ShellRunner.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

// Runs a mix of shell commands through one ShellRunner from eight threads at once and checks that
// no call disturbs another. callsFor() builds each thread's commands with their expected results,
// tagged by thread and index, so output that strayed into another call would not match. The
// threads store their results, and the main thread compares them after all have been joined.
// kTimedOut has to equal the runner's own time-out text, because it is part of the compared
// output.
const QString kTimedOut = QStringLiteral("命令逾時，已停止等待。");

// Filled by position below, so the field order matters; a call that leaves out onlyEnding is
// compared in full.
struct Call {
    QString command;
    double timeout = 0;
    CommandResult expected;
    bool onlyEnding = false;  // compare the end of the output only
};

// One thread's calls: output on both streams, failures, time-outs after output, and a bash
// that ignores the stop and is left to the background reaper.
std::vector<Call> callsFor(int thread, double grace) {
    std::vector<Call> calls;
    for (int i = 0; i < 20; ++i) {
        const QString tag = QStringLiteral("%1-%2").arg(thread).arg(i);
        switch (i % 5) {
            case 0:
            case 1:
                calls.push_back({QStringLiteral("printf 'out-%1'; printf ' err-%1' >&2").arg(tag),
                                 30,
                                 {true, QStringLiteral("out-%1 err-%1").arg(tag)}});
                break;
            case 2:
                // echo ends its line, yet the expected text has no newline: it is trimmed when a
                // command finishes by itself, while the time-out case below keeps it before the
                // message.
                calls.push_back({QStringLiteral("echo 'failed %1'; exit 4").arg(tag),
                                 30,
                                 {false, QStringLiteral("failed %1").arg(tag)}});
                break;
            case 3:
                calls.push_back({QStringLiteral("echo 'slow %1'; sleep 600").arg(tag),
                                 grace,
                                 {false, QStringLiteral("slow %1\n").arg(tag) + kTimedOut}});
                break;
            default:
                calls.push_back(
                    {QStringLiteral("trap '' TERM INT; sleep 1"), 0.1, {false, kTimedOut}, true});
                break;
        }
    }
    return calls;
}

}  // namespace

class RunnerConcurrencyTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void threadsRunIndependently();

  private:
    QTemporaryDir home_;
};

void RunnerConcurrencyTest::initTestCase() {
    QVERIFY(home_.isValid());
    isolateLoginProfile(home_.path());
}

void RunnerConcurrencyTest::threadsRunIndependently() {
    constexpr int threadCount = 8;
    ShellRunner shared;  // one runner for all threads, as the program has
    const double grace = shellGraceSeconds(shared, threadCount);
    std::vector<std::vector<Call>> calls;
    // Sized up front so that thread t appends to results[t] alone; growing the outer vector
    // meanwhile would move the others, and no lock protects it.
    std::vector<std::vector<CommandResult>> results(threadCount);
    for (int t = 0; t < threadCount; ++t) {
        calls.push_back(callsFor(t, grace));
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (const Call& call : calls[t]) {
                results[t].push_back(shared.run(call.command, call.timeout));
            }
        });
    }
    // Comes before the checks because a failed QCOMPARE returns from the test, and destroying a
    // joinable std::thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < threadCount; ++t) {
        for (size_t i = 0; i < calls[t].size(); ++i) {
            const Call& call = calls[t][i];
            const CommandResult& result = results[t][i];
            if (call.onlyEnding) {
                QCOMPARE(result.ok, call.expected.ok);
                QVERIFY2(result.output.endsWith(call.expected.output), qPrintable(result.output));
            } else {
                QCOMPARE(result, call.expected);
            }
        }
    }
}

QTEST_GUILESS_MAIN(RunnerConcurrencyTest)
#include "tst_runnerconcurrency.moc"
