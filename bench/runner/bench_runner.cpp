// The runner's cost against the least a caller can do with the same child: posix_spawn of
// /bin/bash -lc and waitpid, alternating within one run so that both meet the same machine.
//
//   runner_vs_spawn    `true`: median of the per-pair ratios of the two whole calls.
//   exit_to_return     a child that writes CLOCK_MONOTONIC as its last act: the time from that
//                      moment to the runner's return, and to waitpid's return for comparison.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QDir>
#include <QTemporaryDir>

#include "base/ShellText.h"
#include "process/ShellRunner.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

long long monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(fraction * double(values.size() - 1))];
}

// posix_spawn of /bin/bash -lc `command` with standard output to `outFd` (or inherited when
// -1), then waitpid. Returns the monotonic time at which waitpid returned.
long long spawnAndWait(const char* command, int outFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    std::string commandCopy = command;
    char bash[] = "/bin/bash";
    char flag[] = "-lc";
    char* arguments[] = {bash, flag, commandCopy.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, bash, &actions, nullptr, arguments, environ) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return monotonicNanoseconds();
}

// An empty home, so the machine's ~/.profile adds neither output nor noise to either side.
struct QuietHome {
    QuietHome() { qputenv("HOME", dir.path().toUtf8()); }
    QTemporaryDir dir;
};

void runnerVsSpawn(benchmark::State& state) {
    const QuietHome home;
    lumapad::ShellRunner runner;
    std::vector<double> direct;
    std::vector<double> viaRunner;
    std::vector<double> ratios;
    bool runnerFirst = false;
    for (auto _ : state) {
        double spawnSeconds = 0;
        double runnerSeconds = 0;
        for (int side = 0; side < 2; ++side) {
            const auto start = SteadyClock::now();
            if ((side == 0) == runnerFirst) {
                benchmark::DoNotOptimize(runner.run(QStringLiteral("true"), 12));
                runnerSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
            } else {
                spawnAndWait("true", -1);
                spawnSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
            }
        }
        runnerFirst = !runnerFirst;
        direct.push_back(spawnSeconds);
        viaRunner.push_back(runnerSeconds);
        ratios.push_back(runnerSeconds / spawnSeconds);
    }
    state.counters["spawn_median_ms"] = median(direct) * 1e3;
    state.counters["runner_median_ms"] = median(viaRunner) * 1e3;
    state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(runnerVsSpawn)->Iterations(1000)->Unit(benchmark::kMillisecond);

void exitToReturn(benchmark::State& state) {
    const QuietHome home;
    lumapad::ShellRunner runner;
    const QString stampCommand =
        QStringLiteral("exec ") + lumapad::shellEscape(QStringLiteral(LUMAPAD_STAMP_PROGRAM));
    const std::string stampCommandBytes = stampCommand.toStdString();
    std::vector<double> viaRunner;
    std::vector<double> viaWaitpid;
    for (auto _ : state) {
        const lumapad::CommandResult result = runner.run(stampCommand, 12);
        const long long returned = monotonicNanoseconds();
        viaRunner.push_back(double(returned - result.output.toLongLong()) / 1e6);

        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::abort();
        }
        const long long waited = spawnAndWait(stampCommandBytes.c_str(), fds[1]);
        close(fds[1]);
        char line[32] = {};
        [[maybe_unused]] const ssize_t n = read(fds[0], line, sizeof line - 1);
        close(fds[0]);
        viaWaitpid.push_back(double(waited - std::atoll(line)) / 1e6);
    }
    state.counters["runner_median_ms"] = median(viaRunner);
    state.counters["runner_p90_ms"] = percentile(viaRunner, 0.9);
    state.counters["waitpid_median_ms"] = median(viaWaitpid);
}
BENCHMARK(exitToReturn)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
