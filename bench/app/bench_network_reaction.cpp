// From a network change to the start of the reconnect command, through the real path monitor
// (rtnetlink, with its debounce), the monitor queue, the main queue and the worker queue, in a
// network namespace of its own. Needs root (it makes the namespace and a veth pair).
//
//   bench_network_reaction [changes]
//
// Each change adds or removes the default route; the time runs from the moment `ip` returns
// (the kernel has sent its events) to the moment the runner is asked for the backend's refresh.
#include <sched.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "fakes/FakePlatform.h"
#include "platform/linux/network/NetlinkPathMonitor.h"
#include "platform/qt/QtMainQueue.h"

namespace {

using namespace lumapad;
using Steady = std::chrono::steady_clock;

// Notes when the reconnect's command starts, and answers every command at once.
class StampingRunner final : public CommandRunner {
  public:
    CommandResult run(const QString& command, double, const ExtraEnvironment&) override {
        if (command.contains(QStringLiteral("client refresh"))) {
            std::lock_guard lock(mutex_);
            refreshes_.push_back(Steady::now());
            changed_.notify_all();
        }
        return {true, QStringLiteral("[OK] done")};
    }
    void endRunningCommands() override {}
    // The first refresh that starts after `since`, waiting up to `limit` for it.
    std::optional<Steady::time_point> refreshAfter(Steady::time_point since,
                                                   std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<Steady::time_point> found;
        changed_.wait_for(lock, limit, [&] {
            for (auto at : refreshes_) {
                if (at >= since) {
                    found = at;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Steady::time_point> refreshes_;
};

class BenchPlatform final : public Platform {
  public:
    MainQueue& mainQueue() override { return main; }
    Clock& clock() override { return main; }
    PreferenceStore& preferences() override { return fake.prefs; }
    StatusBar& statusBar() override { return fake.bar; }
    Dialogs& dialogs() override { return fake.dialogsFake; }
    Notifier& notifier() override { return fake.notifierFake; }
    PowerHolds& powerHolds() override { return fake.holds; }
    Launcher& launcher() override { return fake.launcherFake; }
    InstalledFiles& installedFiles() override { return fake.filesFake; }
    SystemInfo& system() override { return fake.systemFake; }
    CommandRunner& commandRunner() override { return runner; }
    LocalService& localService() override { return fake.service; }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) override {
        return std::make_unique<SerialQueue>(label);
    }
    std::unique_ptr<PathMonitor> makePathMonitor() override {
        return std::make_unique<NetlinkPathMonitor>();
    }
    LoginEntryStyle loginEntryStyle() const override { return LoginEntryStyle::xdgAutostart; }
    UserJobManager userJobManager() const override { return UserJobManager::systemdUser; }
    void keepRunningWithoutWindows() override {}

    testing::FakePlatform fake;
    QtMainQueue main;
    StampingRunner runner;
};

bool sh(const char* command) {
    return std::system(command) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "needs root: it makes a network namespace of its own\n");
        return 2;
    }
    const int changes = argc > 1 ? std::atoi(argv[1]) : 30;
    if (!sh("ip link set lo up && ip link add lmpd0 type veth peer name lmpd1 && "
            "ip addr add 10.77.0.1/24 dev lmpd0 && ip link set lmpd0 up && ip link set lmpd1 up")) {
        return 2;
    }
    QCoreApplication app(argc, argv);
    BenchPlatform platform;
    platform.fake.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
        QStringLiteral("/tmp");
    auto delegate = std::make_shared<AppDelegate>(platform);
    delegate->configureStatusItem();
    delegate->connection.startMonitoringNetwork();

    std::vector<double> latencies;
    std::thread driver([&] {
        // The first update (monitoring starts) reconnects too; let it pass.
        platform.runner.refreshAfter(Steady::now() - std::chrono::hours(1),
                                     std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int i = 0; i < changes; ++i) {
            const char* command = i % 2 == 0 ? "ip route add default via 10.77.0.2 dev lmpd0"
                                             : "ip route del default";
            if (!sh(command)) {
                break;
            }
            const auto changed = Steady::now();
            if (auto started = platform.runner.refreshAfter(changed, std::chrono::seconds(10))) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(*started - changed).count());
            }
            // Let the reconnect's settling delay and its follow-up refresh pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    delegate->connection.pathMonitor->cancel();
    if (latencies.empty()) {
        std::fprintf(stderr, "no reconnect followed a change\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf("{\"changes\": %zu, \"median_ms\": %.1f, \"min_ms\": %.1f, \"max_ms\": %.1f}\n",
                latencies.size(), median, latencies.front(), latencies.back());
    return 0;
}
