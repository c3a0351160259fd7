// A program killed with SIGKILL at random moments during a thousand saves: the .env is always
// either the old or the new content, never a part of one, and the next save leaves no
// temporary file behind.
//
// The moments are drawn from a window measured in the same run: how long the saver takes, on
// this machine and build, from its start to its first completed save. Kills spread over twice
// that time land both before and after a completed save, on a fast machine as on a loaded one
// under a sanitizer.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include "config/EnvStore.h"
#include "fakes/TestSupport.h"

extern char** environ;

using namespace lumapad;
using namespace lumapad::testing;

namespace {

using Clock = std::chrono::steady_clock;

// Only turns a saver that never saves into a failure; no save is expected to take this long.
constexpr int kHangGuardMs = 120000;

class Saver {
  public:
    Saver(const QString& env, const QString& templatePath, int padding)
        : program_(QFile::encodeName(buildPath(QStringLiteral("tests/config/env_saver")))),
          env_(QFile::encodeName(env)),
          template_(QFile::encodeName(templatePath)),
          padding_(QByteArray::number(padding)) {}

    // Starts one saver; with `report`, its "saved" line comes on the returned descriptor,
    // otherwise its output goes to /dev/null.
    pid_t spawn(int* reportFd) const {
        char* argv[] = {const_cast<char*>(program_.constData()),
                        const_cast<char*>(env_.constData()),
                        const_cast<char*>(template_.constData()),
                        const_cast<char*>(padding_.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (reportFd) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                return -1;
            }
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        pid_t pid = -1;
        if (posix_spawn(&pid, program_.constData(), &actions, nullptr, argv, environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (reportFd) {
            ::close(pipeFds[1]);
            *reportFd = pipeFds[0];
        }
        return pid;
    }

  private:
    QByteArray program_, env_, template_, padding_;
};

void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Seconds from the spawn of a saver to its first completed save, or nothing when it never
// reported one.
std::optional<double> timeToFirstSave(const Saver& saver) {
    int report = -1;
    const Clock::time_point started = Clock::now();
    const pid_t pid = saver.spawn(&report);
    if (pid < 0) {
        return std::nullopt;
    }
    pollfd entry{report, POLLIN, 0};
    std::optional<double> seconds;
    if (::poll(&entry, 1, kHangGuardMs) > 0) {
        char byte = 0;
        if (::read(report, &byte, 1) == 1) {
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
        }
    }
    ::close(report);
    killAndReap(pid);
    return seconds;
}

}  // namespace

class EnvCrashTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void killedSavesNeverLeaveAPartialFile() {
        QTemporaryDir repo;
        const QString env = repo.path() + QStringLiteral("/.env");
        const QString templatePath = repo.path() + QStringLiteral("/.env.example");
        // Enough lines that a write takes several system calls.
        QByteArray head;
        for (int i = 0; i < 4000; ++i) {
            head += "# line " + QByteArray::number(i) + " of a long .env\r\n";
        }
        head += "LUMAPAD_PUBLIC_API_URL=https://relay.example.net\r\n";
        const int padding = 2000;
        QVERIFY(writeFileBytes(
            env, head + "LUMAPAD_APP_API_TOKEN=value-0-" + QByteArray(padding, 'p') + "\n"));
        const QRegularExpression whole(
            QStringLiteral("\\ALUMAPAD_APP_API_TOKEN=value-([\\d.]+)-p{%1}\\n\\z").arg(padding));
        const Saver saver(env, templatePath, padding);

        // The window: the median of a few measured starts, so one slow start does not
        // stretch it.
        std::vector<double> firstSaves;
        for (int i = 0; i < 9; ++i) {
            const std::optional<double> seconds = timeToFirstSave(saver);
            QVERIFY2(seconds, "the saver never completed a save");
            firstSaves.push_back(*seconds);
        }
        std::sort(firstSaves.begin(), firstSaves.end());
        const double window = 2 * firstSaves[firstSaves.size() / 2];
        const auto windowMicroseconds = static_cast<quint32>(std::max(1.0, window * 1e6));
        qInfo("first save after %.2f ms (median of %zu starts); kills within %.2f ms",
              firstSaves[firstSaves.size() / 2] * 1e3, firstSaves.size(), window * 1e3);

        QRandomGenerator random(20261218);
        // The calibration's savers saved too: count changes from what they left.
        QString last =
            whole.match(QString::fromLatin1(readFileBytes(env).mid(head.size()))).captured(1);
        QVERIFY(!last.isEmpty());
        int changed = 0;
        const int kills = 1000;
        for (int k = 0; k < kills; ++k) {
            const pid_t pid = saver.spawn(nullptr);
            QVERIFY(pid > 0);
            // The moment of the kill is what varies: somewhere in the first save or the next.
            std::this_thread::sleep_for(
                std::chrono::microseconds(random.bounded(windowMicroseconds)));
            killAndReap(pid);

            const QByteArray now = readFileBytes(env);
            QVERIFY2(now.startsWith(head), "the lines before the saved key changed");
            const auto match = whole.match(QString::fromLatin1(now.mid(head.size())));
            QVERIFY2(match.hasMatch(),
                     qPrintable(QStringLiteral("a partial .env after kill %1").arg(k)));
            if (match.captured(1) != last) {
                ++changed;
                last = match.captured(1);
            }
        }
        // The kills fell at different moments: some before the first save of their run
        // completed, some after.
        qInfo("%d kills: %d after a completed save, %d before", kills, changed, kills - changed);
        QVERIFY(changed > 0 && changed < kills);

        QVERIFY(saveEnvFile(env, templatePath,
                            {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("k")}})
                    .first);
        const QStringList left = QDir(repo.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral(".env")});
    }
};

QTEST_GUILESS_MAIN(EnvCrashTest)
#include "tst_env_crash.moc"
