// Where the single-instance lock and the restart's hand-over note live, against what another
// user of the machine (nobody, through setpriv) can plant in a shared temporary folder: the lock
// is taken only in a folder of our own, and anything else is an error, never "acquired".
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "fakes/TestSupport.h"
#include "platform/linux/SingleInstance.h"

using namespace lumapad;
using Outcome = SingleInstance::Outcome;

Q_DECLARE_METATYPE(lumapad::SingleInstance::Outcome)

namespace {

constexpr int kHangGuardMs = 60000;

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

// A shell of another user; its first line of output says it is ready.
bool startAsNobody(QProcess& process, const QString& script) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"),
                   QStringLiteral("-c"), script});
    return process.waitForReadyRead(kHangGuardMs) && process.readLine().trimmed() == "ready";
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void folderOfTheLock_data();
    void folderOfTheLock();
    void plantedByAnotherUser_data();
    void plantedByAnotherUser();
    void aLinkAtTheNotesNameIsNotFollowed();
    void aRestartedInstanceWaitsForTheNote();

  private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> shared_;  // stands for /tmp: everyone may create in it
    QString own_;                            // <shared>/lumapad-menu-client-<uid>
};

void SingleInstanceTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    shared_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid() && shared_->isValid());
    QVERIFY(::chmod(QFile::encodeName(shared_->path()).constData(), 01777) == 0);
    own_ = shared_->path() + QStringLiteral("/lumapad-menu-client-") + QString::number(::getuid());
}

void SingleInstanceTest::folderOfTheLock_data() {
    QTest::addColumn<QString>("runtime");  // "ours", "open", "link", "relative" or "unset"
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("runtime folder of ours") << "ours" << true;
    QTest::newRow("no runtime folder: one of our own in the shared folder") << "unset" << false;
    QTest::newRow("runtime folder others may enter") << "open" << false;
    QTest::newRow("runtime folder is a link") << "link" << false;
    QTest::newRow("relative runtime folder") << "relative" << false;
}

void SingleInstanceTest::folderOfTheLock() {
    QFETCH(QString, runtime);
    QFETCH(bool, inRuntime);
    QString runtimePath = runtime_->path();
    if (runtime == u"open") {
        QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(), 0777) == 0);
    } else if (runtime == u"link") {
        runtimePath = shared_->path() + QStringLiteral("/runtime-link");
        QVERIFY(QFile::link(runtime_->path(), runtimePath));
    } else if (runtime == u"relative") {
        runtimePath = QStringLiteral("run/user");
    } else if (runtime == u"unset") {
        runtimePath.clear();
    }

    SingleInstance first(runtimePath, shared_->path());
    QCOMPARE(first.acquire(0), Outcome::acquired);
    const QString folder = inRuntime ? runtime_->path() : own_;
    QCOMPARE(first.lockPath(), folder + QStringLiteral("/lumapad-menu-client.lock"));
    QCOMPARE(modeOf(folder) & 07777, inRuntime ? modeOf(runtime_->path()) & 07777 : 0700u);
    QCOMPARE(modeOf(first.lockPath()) & 07777, 0600u);
    SingleInstance second(runtimePath, shared_->path());
    QCOMPARE(second.acquire(0), Outcome::anotherRunning);
    first.release();
    QCOMPARE(second.acquire(0), Outcome::acquired);
}

void SingleInstanceTest::plantedByAnotherUser_data() {
    QTest::addColumn<QString>("script");  // run as nobody in the shared folder
    QTest::addColumn<QString>("reason");
    // Held for good: the lock of an instance that is not ours, which once made the program say
    // "already running" at every start.
    QTest::newRow("their folder, their lock held")
        << "mkdir -m 700 \"$OWN\" && exec flock \"$OWN/lumapad-menu-client.lock\" -c 'echo "
           "ready; cat'"
        << "資料夾屬於另一個使用者";
    QTest::newRow("their folder, open to all") << "mkdir -m 777 \"$OWN\" && echo ready && exec cat"
                                               << "資料夾屬於另一個使用者";
    QTest::newRow("a link at the folder's name") << "ln -s / \"$OWN\" && echo ready && exec cat"
                                                 << "這不是資料夾（可能是連結）";
}

void SingleInstanceTest::plantedByAnotherUser() {
    QFETCH(QString, script);
    QFETCH(QString, reason);
    if (::geteuid() != 0) {
        QSKIP("needs root to act as another user (setpriv)");
    }
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OWN"), own_);
    other.setProcessEnvironment(environment);
    QVERIFY(startAsNobody(other, script));

    SingleInstance instance(QString(), shared_->path());
    QCOMPARE(instance.acquire(0), Outcome::failed);
    QCOMPARE(instance.failure(), own_ + QStringLiteral("：") + reason);
    QVERIFY(instance.lockPath().isEmpty());
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(kHangGuardMs));
}

void SingleInstanceTest::aLinkAtTheNotesNameIsNotFollowed() {
    // Also: a lock file that cannot be opened is an error, not a lock.
    QVERIFY(QDir().mkdir(runtime_->path() + QStringLiteral("/lumapad-menu-client.lock")));
    SingleInstance blocked(runtime_->path(), shared_->path());
    QCOMPARE(blocked.acquire(0), Outcome::failed);
    QVERIFY(blocked.failure().startsWith(runtime_->path()));
    QVERIFY(QDir().rmdir(runtime_->path() + QStringLiteral("/lumapad-menu-client.lock")));

    SingleInstance instance(runtime_->path(), shared_->path());
    QCOMPARE(instance.acquire(0), Outcome::acquired);
    const QString victim = shared_->path() + QStringLiteral("/victim");
    QVERIFY(testing::writeFileBytes(victim, "precious"));
    const QString note = instance.lockPath() + QStringLiteral(".handover");
    QVERIFY(QFile::link(victim, note));
    instance.noteHandover();
    QCOMPARE(testing::readFileBytes(victim), QByteArray("precious"));
    QVERIFY(S_ISREG(modeOf(note)));
    QCOMPARE(modeOf(note) & 07777, 0600u);
    QCOMPARE(testing::readFileBytes(note), QByteArray::number(qint64(::getpid())));
    instance.clearHandover();
    QVERIFY(!QFile::exists(note));
}

void SingleInstanceTest::aRestartedInstanceWaitsForTheNote() {
    SingleInstance old(runtime_->path(), shared_->path());
    QCOMPARE(old.acquire(0), Outcome::acquired);
    old.noteHandover();
    SingleInstance successor(runtime_->path(), shared_->path());
    std::thread termination([&old] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        old.release();
    });
    QCOMPARE(successor.acquire(kHangGuardMs / 1000.0), Outcome::acquiredAfterWait);
    termination.join();
    QVERIFY(!QFile::exists(successor.lockPath() + QStringLiteral(".handover")));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
