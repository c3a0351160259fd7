#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SysfsFixture.h"
#include "platform/linux/network/NetlinkPathMonitor.h"
#include "process/SerialQueue.h"

using namespace lumapad;
using lumapad::testing::FakeInterface;

Q_DECLARE_METATYPE(lumapad::NetworkPath)

namespace {

// Only as a hang guard; every wait ends as soon as its condition holds.
constexpr auto hangGuard = std::chrono::seconds(20);

NetworkPath path(bool satisfied, bool wifi = false, bool wired = false, bool cellular = false) {
    NetworkPath result;
    result.status = satisfied ? NetworkPath::Status::satisfied : NetworkPath::Status::unsatisfied;
    result.usesWifi = wifi;
    result.usesWiredEthernet = wired;
    result.usesCellular = cellular;
    return result;
}

const NetworkPath unsatisfied = path(false);
const NetworkPath wired = path(true, false, true);
const NetworkPath wifiAndWired = path(true, true, true);

// Collects the updates a monitor delivers, with the thread each arrived on.
class Recorder {
  public:
    std::function<void(const NetworkPath&)> handler() {
        return [this](const NetworkPath& update) {
            std::lock_guard lock(mutex_);
            updates_.push_back(update);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Waits until `count` updates have arrived; returns them all.
    std::vector<NetworkPath> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, hangGuard, [&] { return updates_.size() >= count; });
        return updates_;
    }
    std::vector<NetworkPath> updates() {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<NetworkPath> updates_;
    std::vector<std::thread::id> threads_;
};

std::thread::id threadOf(SerialQueue& queue) {
    std::thread::id id;
    queue.async([&] { id = std::this_thread::get_id(); });
    queue.waitUntilIdle();
    return id;
}

}  // namespace

namespace lumapad {

char* toString(const NetworkPath& path) {
    return qstrdup(
        QStringLiteral("{%1 wifi=%2 wired=%3 cellular=%4}")
            .arg(path.status == NetworkPath::Status::satisfied ? "satisfied" : "unsatisfied")
            .arg(path.usesWifi)
            .arg(path.usesWiredEthernet)
            .arg(path.usesCellular)
            .toUtf8()
            .constData());
}

char* toString(const std::vector<NetworkPath>& paths) {
    QByteArray text = "[";
    for (const NetworkPath& one : paths) {
        char* item = toString(one);
        text += item;
        text += ' ';
        delete[] item;
    }
    return qstrdup((text.trimmed() + ']').constData());
}

}  // namespace lumapad

// Runs inside a network namespace of its own (entered in main() as root), where veth pairs
// stand in for real links: through a fixture sysfs tree the monitor sees lumw0 as a wired NIC,
// lumf0 as Wi-Fi and lumc0 as a modem. Their peers (lumw1, ...) play the other end of the cable.
class NetlinkPathMonitorTest : public QObject {
    Q_OBJECT

  public:
    explicit NetlinkPathMonitorTest(bool isolated) : isolated_(isolated) {}

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstUpdateDescribesThePath_data();
    void firstUpdateDescribesThePath();
    void followsChangesInOrderOnTheQueue();
    void burstGivesOneUpdate();
    void noUpdateAfterCancel();

  private:
    // Applies `commands` with one `ip -batch` run, so they reach the kernel as one burst.
    static bool ip(const QString& commands);

    const bool isolated_;
    QTemporaryDir sysfs_;
    QString sysfsRoot_;
};

void NetlinkPathMonitorTest::initTestCase() {
    if (!isolated_) {
        QSKIP(
            "needs root: the monitor is exercised in a private network namespace "
            "(unshare(CLONE_NEWNET)) with veth pairs");
    }
    sysfsRoot_ = lumapad::testing::makeSysfsTree(
        sysfs_.path(),
        {FakeInterface{.name = "lumw0"}, FakeInterface{.name = "lumf0", .folders = {"wireless"}},
         FakeInterface{.name = "lumc0", .devType = "wwan"}});
    QVERIFY(!sysfsRoot_.isEmpty());
    QVERIFY(ip("link set lo up"));
}

void NetlinkPathMonitorTest::init() {
    QVERIFY(
        ip("link add lumw0 type veth peer name lumw1\n"
           "link add lumf0 type veth peer name lumf1\n"
           "link add lumc0 type veth peer name lumc1\n"
           "link set lumw1 up\nlink set lumf1 up\nlink set lumc1 up\n"
           "link set lumw0 up\nlink set lumf0 up\nlink set lumc0 up\n"));
}

void NetlinkPathMonitorTest::cleanup() {
    // Deleting one end of a veth pair deletes both, with their addresses and routes.
    QProcess process;
    process.start("ip", {"-force", "-batch", "-"});
    process.waitForStarted();
    process.write(
        "link del lumw0\nlink del lumf0\nlink del lumc0\nroute flush table main\n"
        "route flush table 100\nrule del table 100\n");
    process.closeWriteChannel();
    process.waitForFinished();
}

bool NetlinkPathMonitorTest::ip(const QString& commands) {
    QProcess process;
    process.start("ip", {"-batch", "-"});
    if (!process.waitForStarted()) {
        qWarning("iproute2's ip is needed");
        return false;
    }
    process.write(commands.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("ip -batch failed on:\n%s\n%s", qPrintable(commands),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

void NetlinkPathMonitorTest::firstUpdateDescribesThePath_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<NetworkPath>("expected");

    QTest::newRow("addresses but no route") << "addr add 10.1.0.2/24 dev lumw0" << unsatisfied;
    QTest::newRow("ipv4 default route")
        << "addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1" << wired;
    QTest::newRow("ipv6 only")
        << "addr add 2001:db8:1::2/64 dev lumw0 nodad\nroute add default via 2001:db8:1::1"
        << wired;
    // The lookup goes through the rules, so a default route in another table counts.
    QTest::newRow("policy route in another table")
        << "addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1 table 100\n"
           "rule add lookup 100 priority 100"
        << wired;
    QTest::newRow("ipv4 link-local address only")
        << "addr add 169.254.10.2/16 dev lumw0\nroute add default via 169.254.10.1" << unsatisfied;
    QTest::newRow("ipv6 link-local address only")
        << "addr add fe80::2/64 dev lumw0 nodad\nroute add default via fe80::1 dev lumw0"
        << unsatisfied;
    QTest::newRow("route over a link whose peer is down")
        << "addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1\nlink set lumw1 down"
        << unsatisfied;
    QTest::newRow("unreachable default route") << "route add unreachable default" << unsatisfied;
    // IPv4 leaves by the wired link, IPv6 by Wi-Fi: both kinds are in use.
    QTest::newRow("ipv4 and ipv6 on different links")
        << "addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1\n"
           "addr add 2001:db8:2::2/64 dev lumf0 nodad\nroute add default via 2001:db8:2::1"
        << wifiAndWired;
    QTest::newRow("ipv4 over a modem")
        << "addr add 10.3.0.2/24 dev lumc0\nroute add default via 10.3.0.1"
        << path(true, false, false, true);
}

void NetlinkPathMonitorTest::firstUpdateDescribesThePath() {
    QFETCH(QString, setup);
    QFETCH(NetworkPath, expected);
    QVERIFY(ip(setup));
    SerialQueue queue("test.monitor");
    Recorder recorder;
    NetlinkPathMonitor monitor(sysfsRoot_);
    monitor.setUpdateHandler(recorder.handler());
    monitor.start(queue);
    const std::vector<NetworkPath> updates = recorder.waitFor(1);
    QVERIFY(!updates.empty());
    QCOMPARE(updates.front(), expected);
    monitor.cancel();
}

void NetlinkPathMonitorTest::followsChangesInOrderOnTheQueue() {
    SerialQueue queue("test.monitor");
    Recorder recorder;
    NetlinkPathMonitor monitor(sysfsRoot_);
    monitor.setUpdateHandler(recorder.handler());
    monitor.start(queue);

    struct Step {
        const char* commands;
        NetworkPath next;
    };
    const Step steps[] = {
        {"addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1", wired},
        {"link set lumw1 down", unsatisfied},
        {"link set lumw1 up", wired},
        // Same interfaces and kinds, another gateway: still a new path.
        {"route replace default via 10.1.0.3", wired},
        {"addr add 2001:db8:2::2/64 dev lumf0 nodad\nroute add default via 2001:db8:2::1",
         wifiAndWired},
        {"addr del 10.1.0.2/24 dev lumw0", path(true, true, false)},
        {"addr del 2001:db8:2::2/64 dev lumf0", unsatisfied},
    };
    std::vector<NetworkPath> expected{unsatisfied};
    QCOMPARE(recorder.waitFor(1), expected);
    for (const Step& step : steps) {
        QVERIFY(ip(step.commands));
        expected.push_back(step.next);
        QCOMPARE(recorder.waitFor(expected.size()), expected);
    }

    const std::thread::id queueThread = threadOf(queue);
    for (const std::thread::id& thread : recorder.threads()) {
        QCOMPARE(thread, queueThread);
    }
    monitor.cancel();
    QCOMPARE(recorder.updates(), expected);
}

void NetlinkPathMonitorTest::burstGivesOneUpdate() {
    QVERIFY(ip("addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1"));
    SerialQueue queue("test.monitor");
    Recorder recorder;
    // A wide quiet period, so that a busy machine cannot split one `ip -batch` run in two.
    NetlinkPathMonitor monitor(sysfsRoot_, std::chrono::milliseconds(1000));
    monitor.setUpdateHandler(recorder.handler());
    monitor.start(queue);
    QCOMPARE(recorder.waitFor(1), std::vector<NetworkPath>{wired});

    // On the way: unsatisfied, Wi-Fi only, a route flap, an address that comes and goes. Only
    // where the burst ends is reported.
    QVERIFY(
        ip("link set lumw1 down\n"
           "addr add 2001:db8:2::2/64 dev lumf0 nodad\nroute add default via 2001:db8:2::1\n"
           "route del default via 10.1.0.1\nroute add default via 10.1.0.1\n"
           "link set lumw1 up\n"
           "addr add 10.1.0.5/24 dev lumw0\naddr del 10.1.0.5/24 dev lumw0"));
    QCOMPARE(recorder.waitFor(2), (std::vector<NetworkPath>{wired, wifiAndWired}));
    // Nothing of the burst trails behind: the next update is the next change.
    QVERIFY(ip("link set lumf1 down"));
    QCOMPARE(recorder.waitFor(3), (std::vector<NetworkPath>{wired, wifiAndWired, wired}));
    monitor.cancel();
    QCOMPARE(recorder.updates().size(), std::size_t(3));
}

void NetlinkPathMonitorTest::noUpdateAfterCancel() {
    QVERIFY(ip("addr add 10.1.0.2/24 dev lumw0\nroute add default via 10.1.0.1"));
    SerialQueue queue("test.monitor");
    Recorder recorder;
    NetlinkPathMonitor monitor(sysfsRoot_);
    monitor.setUpdateHandler(recorder.handler());
    monitor.start(queue);
    QCOMPARE(recorder.waitFor(1), std::vector<NetworkPath>{wired});

    // Cancel while a change is being debounced, then change again.
    QVERIFY(ip("link set lumw1 down"));
    monitor.cancel();
    const std::size_t atCancel = recorder.updates().size();
    QVERIFY(ip("link set lumw1 up\nlink set lumw1 down"));

    // A second monitor on the same serial queue: its first update runs after anything the
    // first one could still have queued.
    Recorder second;
    NetlinkPathMonitor witness(sysfsRoot_);
    witness.setUpdateHandler(second.handler());
    witness.start(queue);
    QCOMPARE(second.waitFor(1), std::vector<NetworkPath>{unsatisfied});
    witness.cancel();
    queue.waitUntilIdle();
    QCOMPARE(recorder.updates().size(), atCancel);
}

int main(int argc, char** argv) {
    // Before any thread exists: a namespace entered now is the whole process's, so the
    // monitor's thread and the `ip` children all see the same private network.
    const bool isolated = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0;
    QCoreApplication app(argc, argv);
    NetlinkPathMonitorTest test(isolated);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netlink_path_monitor.moc"
