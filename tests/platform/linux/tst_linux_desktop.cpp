// The Linux desktop as the delegate sees it: its parts come back through the ports, serial
// queues run in order on a thread of their own, the accessory policy keeps the program alive when
// its last window closes, files go to the desktop's handler, and only one instance per user
// claims the desktop.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/linux/LinuxDesktop.h"

using namespace lumapad;

namespace {

// Stands in for the desktop's handler of file URLs.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

int pooledThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        count += comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)";
    }
    return count;
}

}  // namespace

class LinuxDesktopTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void partsComeBackThroughThePorts();
    void serialQueueRunsTasksInOrderOffTheMainThread();
    void imageWorkLeavesNoPooledThreadIdling();
    void accessoryPolicyKeepsTheProgramWithoutWindows();
    void openHandsTheFileToTheDesktop();
    void secondInstanceIsRefused();

  private:
    QTemporaryDir runtime_;
};

void LinuxDesktopTest::initTestCase() {
    QVERIFY(runtime_.isValid());
    // The lock lives in the home folder; no session bus: notices fall back to the tray.
    qputenv("HOME", QFile::encodeName(runtime_.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void LinuxDesktopTest::partsComeBackThroughThePorts() {
    LinuxDesktop desktop;
    QCOMPARE(desktop.commandRunner().run(QStringLiteral("echo from bash"), 30),
             (CommandResult{true, QStringLiteral("from bash")}));
    QVERIFY(desktop.makePathMonitor());
    QCOMPARE(desktop.loginEntryStyle(), LoginEntryStyle::xdgAutostart);
    QCOMPARE(desktop.userJobManager(), UserJobManager::systemdUser);
    QCOMPARE(desktop.installedFiles().executablePath(),
             std::optional(QCoreApplication::applicationFilePath()));
    QCOMPARE(dynamic_cast<void*>(&desktop.clock()), dynamic_cast<void*>(&desktop.mainQueue()));
    // No tray on the offscreen platform and no notification server: the notice goes nowhere,
    // and posting it neither blocks nor fails.
    desktop.notifier().post(QStringLiteral("t"), QStringLiteral("b"), {});
    QVERIFY(!desktop.statusBar().makeStatusItem([](MenuAction) {})->isHostAvailable());
}

// QImage scales a large picture on a pool of threads; once it is done no thread of the pool stays.
// Up to Qt 6.5 that is the global pool, whose threads end at once with the desktop's setting (by
// default they would idle for 30 s, longer than this wait). From Qt 6.6 on, QtGui keeps a pool of
// its own that no public interface reaches: its threads end after Qt's own 30 s expiry.
void LinuxDesktopTest::imageWorkLeavesNoPooledThreadIdling() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    const auto bound = std::chrono::seconds(90);
#else
    const auto bound = std::chrono::seconds(20);
#endif
    LinuxDesktop desktop;
    QImage picture(512, 512, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0x80402010);
    QCOMPARE(picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation).size(),
             QSize(16, 16));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (pooledThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QCOMPARE(pooledThreads(), 0);
}

void LinuxDesktopTest::serialQueueRunsTasksInOrderOffTheMainThread() {
    LinuxDesktop desktop;
    auto queue = desktop.makeSerialQueue(QStringLiteral("lumapad.menu.worker"));
    QCOMPARE(queue->label(), QStringLiteral("lumapad.menu.worker"));
    std::mutex mutex;
    std::vector<int> order;
    bool onMain = false;
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            std::lock_guard lock(mutex);
            onMain |= QThread::currentThread() == qApp->thread();
            order.push_back(i);
        });
    }
    // The results come back to the main queue as values.
    int delivered = 0;
    queue->async([&] { desktop.mainQueue().async([&] { delivered = 50; }); });
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 50, 60000);
    std::lock_guard lock(mutex);
    QVERIFY(!onMain);
    QCOMPARE(order.size(), std::size_t(50));
    QVERIFY(std::is_sorted(order.begin(), order.end()));
}

void LinuxDesktopTest::accessoryPolicyKeepsTheProgramWithoutWindows() {
    LinuxDesktop desktop;
    QApplication::setQuitOnLastWindowClosed(true);
    desktop.keepRunningWithoutWindows();
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

void LinuxDesktopTest::openHandsTheFileToTheDesktop() {
    LinuxDesktop desktop;
    UrlRecorder handler;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "open");
    const QString path = QStringLiteral("/home/user/我的 專案/.env");
    desktop.launcher().open(path);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(handler.opened.size(), 1);
    QVERIFY(handler.opened.first().isLocalFile());
    QCOMPARE(handler.opened.first().toLocalFile(), path);
}

void LinuxDesktopTest::secondInstanceIsRefused() {
    // The lock is per open file, so two desktops of one process contend like two processes.
    // The second starts as from ssh or cron: no runtime folder.
    LinuxDesktop first;
    QCOMPARE(first.claimSingleInstance(), std::nullopt);
    qunsetenv("XDG_RUNTIME_DIR");
    LinuxDesktop second;
    const std::optional<int> refused = second.claimSingleInstance();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    QCOMPARE(refused, std::optional<int>(0));
}

QTEST_MAIN(LinuxDesktopTest)
#include "tst_linux_desktop.moc"
