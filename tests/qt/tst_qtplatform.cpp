// The adapter as the delegate sees it: the injected Linux services come back through the
// ports, serial queues run in order on a thread of their own, and the accessory policy keeps
// the program alive when its last window closes.

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <mutex>

#include "fakes/FakePlatform.h"
#include "platform/qt/QtPlatform.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

// The overrides are empty, so a monitor of this type reports no path; the counting is done by the
// factory lambda that makes it.
class CountingPathMonitor final : public PathMonitor {
  public:
    void setUpdateHandler(std::function<void(const NetworkPath&)>) override {}
    void start(WorkQueue&) override {}
    void cancel() override {}
};

// Stands in for the desktop's handler of file URLs.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public Q_SLOTS:
    // QDesktopServices finds this slot at run time by the string "open", so it has to stay a slot
    // with this name and a QUrl parameter; a rename would still compile.
    void open(const QUrl& url) { opened << url; }
};

class EchoRunner final : public CommandRunner {
  public:
    // Starts no process: the command comes back as the output, which shows that a call made
    // through the platform reached this object.
    CommandResult run(const QString& command, double, const ExtraEnvironment&) override {
        return {true, command};
    }
};

}  // namespace

class QtPlatformTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void injectedServicesComeBackThroughThePorts();
    void serialQueueRunsTasksInOrderOffTheMainThread();
    void accessoryPolicyKeepsTheProgramWithoutWindows();
    void openHandsTheFileToTheDesktop();
};

void QtPlatformTest::injectedServicesComeBackThroughThePorts() {
    RecordingNotifier notifier;
    FakePowerHolds holds;
    EchoRunner runner;
    int monitorsMade = 0;
    QStringList launches;
    // The fakes, the counter and the list are declared before the platform because it is given
    // references to them; in this order they are destroyed after it.
    QtPlatform platform(
        notifier, holds,
        [&] {
            ++monitorsMade;
            return std::make_unique<CountingPathMonitor>();
        },
        [&](const QString& bundle, const QString& exe) -> std::optional<QString> {
            launches << bundle + QStringLiteral(" | ") + exe;
            return QStringLiteral("failed");
        },
        runner);

    // Addresses are compared, so a copy or a wrapper would fail; the casts give both sides the
    // pointer type that QCOMPARE needs.
    QCOMPARE(&platform.notifier(), static_cast<Notifier*>(&notifier));
    QCOMPARE(&platform.powerHolds(), static_cast<PowerHolds*>(&holds));
    QCOMPARE(platform.commandRunner().run(QStringLiteral("echo"), 1).output,
             QStringLiteral("echo"));
    QVERIFY(platform.makePathMonitor());
    // Exactly one also shows that constructing the platform did not already call the factory.
    QCOMPARE(monitorsMade, 1);
    QCOMPARE(platform.workspace().launchNewInstance(QStringLiteral("/b"), QStringLiteral("/b/x")),
             std::optional(QStringLiteral("failed")));
    QCOMPARE(launches, QStringList{QStringLiteral("/b | /b/x")});
    QCOMPARE(platform.launchAgentStyle(), LaunchAgentStyle::xdgAutostart);
    QCOMPARE(platform.bundle().executablePath(),
             std::optional(QCoreApplication::applicationFilePath()));
    // The two ports are different interfaces and may sit at different addresses inside one object.
    // dynamic_cast to void* gives the start of the complete object, so equality means that one
    // object serves as both.
    QCOMPARE(dynamic_cast<void*>(&platform.clock()), dynamic_cast<void*>(&platform.mainQueue()));
    // No tray on the offscreen platform: nothing to show a balloon from.
    QVERIFY(!platform.showTrayMessage(QStringLiteral("t"), QStringLiteral("b")));
}

void QtPlatformTest::serialQueueRunsTasksInOrderOffTheMainThread() {
    RecordingNotifier notifier;
    FakePowerHolds holds;
    EchoRunner runner;
    QtPlatform platform(notifier, holds, {}, {}, runner);
    auto queue =
        platform.makeSerialQueue(QStringLiteral("lumapad.menu.worker"), QueueQoS::userInitiated);
    QCOMPARE(queue->label(), QStringLiteral("lumapad.menu.worker"));
    // Guards order and onMain, which the tasks write and the test's own thread reads at the end.
    std::mutex mutex;
    std::vector<int> order;
    bool onMain = false;
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            std::lock_guard lock(mutex);
            // Accumulates with |=, so a single task on the main thread is enough to leave the flag
            // set.
            onMain |= QThread::currentThread() == qApp->thread();
            order.push_back(i);
        });
    }
    // The results come back to the main queue as values.
    int delivered = 0;
    // Queued last, so on a serial queue it runs after the 50 tasks. The 50 it delivers is a finish
    // mark, not a count, and the wait below runs the event loop so that the main queue can deliver
    // it.
    queue->async([&] { platform.mainQueue().async([&] { delivered = 50; }); });
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 50, 10000);
    std::lock_guard lock(mutex);
    QVERIFY(!onMain);
    // The sort check alone would also accept a list with lost tasks, even an empty one.
    QCOMPARE(order.size(), std::size_t(50));
    QVERIFY(std::is_sorted(order.begin(), order.end()));
}

void QtPlatformTest::accessoryPolicyKeepsTheProgramWithoutWindows() {
    RecordingNotifier notifier;
    FakePowerHolds holds;
    EchoRunner runner;
    QtPlatform platform(notifier, holds, {}, {}, runner);
    // Set first so that the check below cannot pass on a value left over from before.
    QApplication::setQuitOnLastWindowClosed(true);
    platform.setAccessoryActivationPolicy();
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

void QtPlatformTest::openHandsTheFileToTheDesktop() {
    RecordingNotifier notifier;
    FakePowerHolds holds;
    EchoRunner runner;
    QtPlatform platform(notifier, holds, {}, {}, runner);
    UrlRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    // The space and the non-ASCII characters would come back changed if the path were encoded
    // twice or parsed as URL text.
    const QString path = QStringLiteral("/home/user/我的 專案/.env");
    platform.workspace().open(path);
    // Done before the checks because a failing QCOMPARE returns at once and would leave a
    // destroyed local registered as the handler.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(desktop.opened.size(), 1);
    QVERIFY(desktop.opened.first().isLocalFile());
    QCOMPARE(desktop.opened.first().toLocalFile(), path);
}

QTEST_MAIN(QtPlatformTest)
#include "tst_qtplatform.moc"
