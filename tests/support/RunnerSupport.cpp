/*
 * Inspects the test process through /proc and waitid, and measures how long a login shell takes on
 * this machine so that time-outs can be scaled to it. The child checks pass WNOWAIT, which leaves
 * a zombie for its proper reaper. isolateLoginProfile() belongs before the measurement, or the
 * user's own profile is timed as well.
 */
#include "support/RunnerSupport.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include <QFile>
#include <QTest>

namespace lumapad {
char* toString(const CommandResult& result) {
    const QString text =
        (result.ok ? QStringLiteral("ok: ") : QStringLiteral("failed: ")) + result.output;
    return QTest::toString(text);
}
}  // namespace lumapad

namespace lumapad::testing {

QMap<int, QByteArray> openDescriptors() {
    QMap<int, QByteArray> descriptors;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return descriptors;
    }
    // The listing includes the descriptor that reads it; it is skipped because it is closed again
    // before the caller sees the map.
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        bool isNumber = false;
        const int fd = QByteArray(entry->d_name).toInt(&isNumber);
        if (!isNumber || fd == own) {
            continue;
        }
        char target[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        descriptors.insert(fd, length > 0 ? QByteArray(target, length) : QByteArray());
    }
    ::closedir(dir);
    return descriptors;
}

bool hasNoChild() {
    siginfo_t info{};
    // With children that are still running waitid returns 0, so only the ECHILD error means there
    // are none.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

bool isReaped(pid_t pid) {
    siginfo_t info{};
    // ECHILD also comes back for a process that was never a child, so the answer has meaning only
    // for one this process started.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

bool isAlive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // "pid (comm) S ...": the state follows the last parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    // The name may itself hold blanks and parentheses: in "12 (a) b) S 1" the last ')' is followed
    // by a blank, then the state.
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

void isolateLoginProfile(const QString& home) {
    qputenv("HOME", home.toUtf8());
}

double shellGraceSeconds(CommandRunner& runner, int parallel) {
    using Clock = std::chrono::steady_clock;
    // One slot per thread, sized before the threads start, so they write without a lock; a count
    // below 1 is raised to 1.
    std::vector<double> slowest(std::size_t(std::max(1, parallel)), 0.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < slowest.size(); ++t) {
        threads.emplace_back([&runner, &slowest, t] {
            for (int i = 0; i < 5; ++i) {
                const Clock::time_point started = Clock::now();
                runner.run(QStringLiteral("trap '' TERM; echo ready"), 600);
                slowest[t] = std::max(
                    slowest[t], std::chrono::duration<double>(Clock::now() - started).count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double start = *std::max_element(slowest.begin(), slowest.end());
    // Twenty times the slowest start, but at least a second: 0.03 s gives 1.0 s, 0.2 s gives 4.0
    // s.
    const double grace = std::max(1.0, 20 * start);
    qInfo("a login shell starts within %.1f ms here; time-outs give it %.2f s", start * 1e3,
          grace);
    return grace;
}

}  // namespace lumapad::testing
