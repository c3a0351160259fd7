// Where the single-instance lock and the restart's hand-over note live: one folder per user and
// host under the home folder, whatever the environment says, taken only when it is ours alone.
// Against what another user (nobody, through setpriv) or a link can plant, the old place in /tmp
// included, and a home folder on a file system without locks (a FUSE file system of the test's
// own). Root, in namespaces of its own: /tmp is a tmpfs of this test, and the mount goes with it.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "SwappedFolder.h"
#include "fakes/TestSupport.h"
#include "platform/linux/session/SingleInstance.h"

using namespace lumapad;
using Outcome = SingleInstance::Outcome;

namespace {

constexpr int kHangGuardMs = 60000;
constexpr unsigned kNobody = 65534;
const QString kHost = QStringLiteral("test-host");

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

bool makeFolder(const QString& path, mode_t mode, unsigned owner = ::getuid()) {
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), mode) == 0 && ::chmod(native.constData(), mode) == 0 &&
           ::chown(native.constData(), owner, owner) == 0;
}

// A shell of another user; its first line of output says it is ready.
bool startAsNobody(QProcess& process, const QString& script) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/setpriv"),
                  {QStringLiteral("--reuid=%1").arg(kNobody),
                   QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    return process.waitForReadyRead(kHangGuardMs) && process.readLine().trimmed() == "ready";
}

void stop(QProcess& process) {
    process.closeWriteChannel();
    if (!process.waitForFinished(kHangGuardMs)) {
        process.kill();
        process.waitForFinished();
    }
}

// Sets an environment variable (unset: a null value) for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        value.isNull() ? qunsetenv(name) : qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void folderOfTheLock_data();
    void folderOfTheLock();
    void startsMeetWhateverTheEnvironment_data();
    void startsMeetWhateverTheEnvironment();
    void plantedInTheFolder_data();
    void plantedInTheFolder();
    void aLinkOnTheWayIsRefused_data();
    void aLinkOnTheWayIsRefused();
    void aFolderSwappedForALinkMeanwhileSendsNothingElsewhere();
    void aLinkAtTheNotesNameIsNotFollowed();
    void aRestartedInstanceWaitsForTheNote();
    void aHomeWithoutLocksIsReported();

  private:
    QString folder() const { return state_ + QStringLiteral("/lumapad-menu-client/") + kHost; }

    std::unique_ptr<QTemporaryDir> home_;
    QString state_;  // <home>/.local/state
};

void SingleInstanceTest::initTestCase() {
    if (::geteuid() != 0 || qEnvironmentVariable("LUMAPAD_PRIVATE_NAMESPACE") != u"1") {
        QSKIP(
            "needs root in namespaces of its own (tests/fixtures/in-private-namespace.sh): it "
            "acts as another user and plants in /tmp");
    }
    // A /tmp of this test's own, for what it plants at the old place of the lock.
    QCOMPARE(::mount("none", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"), 0);
}

void SingleInstanceTest::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    state_ = home_->path() + QStringLiteral("/.local/state");
}

void SingleInstanceTest::cleanup() {
    const QByteArray old = "/tmp/lumapad-menu-client-" + QByteArray::number(::getuid());
    ::unlink(old.constData());
    ::rmdir(old.constData());
}

void SingleInstanceTest::folderOfTheLock_data() {
    QTest::addColumn<mode_t>("before");  // 0: nothing there; else the mode every folder has
    QTest::addColumn<mode_t>("shared");  // .local and .local/state afterwards
    QTest::newRow("nothing yet: every folder made 0700") << mode_t(0) << mode_t(0700);
    QTest::newRow("folders other programs made 0755: ours narrowed, theirs kept")
        << mode_t(0755) << mode_t(0755);
    // A umask of 002 with a group of the user's own (Debian's USERGROUPS_ENAB).
    QTest::newRow("folders made 0775 with the user's own group") << mode_t(0775) << mode_t(0775);
}

void SingleInstanceTest::folderOfTheLock() {
    QFETCH(mode_t, before);
    QFETCH(mode_t, shared);
    if (before != 0) {
        for (const QString& path : {home_->path() + QStringLiteral("/.local"), state_,
                                    state_ + QStringLiteral("/lumapad-menu-client"), folder()}) {
            QVERIFY(makeFolder(path, before));
        }
    }
    // A umask that would lock the user out of a folder made with it.
    const mode_t umask = ::umask(0777);
    SingleInstance first(home_->path(), kHost);
    const Outcome outcome = first.acquire(0);
    ::umask(umask);
    QCOMPARE(outcome, Outcome::acquired);
    QCOMPARE(first.lockPath(), folder() + QStringLiteral("/lumapad-menu-client.lock"));
    QCOMPARE(modeOf(state_) & 07777, shared);
    QCOMPARE(modeOf(state_ + QStringLiteral("/lumapad-menu-client")) & 07777, 0700u);
    QCOMPARE(modeOf(folder()) & 07777, 0700u);
    QVERIFY(S_ISREG(modeOf(first.lockPath())));

    SingleInstance second(home_->path(), kHost);
    QCOMPARE(second.acquire(0), Outcome::anotherRunning);
    first.release();
    QCOMPARE(second.acquire(0), Outcome::acquired);
    // Another host sharing this home folder has a lock of its own.
    SingleInstance elsewhere(home_->path(), QStringLiteral("other-host"));
    QCOMPARE(elsewhere.acquire(0), Outcome::acquired);
}

void SingleInstanceTest::startsMeetWhateverTheEnvironment_data() {
    // What stands at the lock's old place, /tmp/lumapad-menu-client-<uid>, made by nobody.
    QTest::addColumn<QString>("plant");
    QTest::newRow("nothing at the old place") << QString();
    QTest::newRow("another user's folder at the old place, open to all")
        << "mkdir -m 777 \"$OLD\" && echo ready && exec cat";
    QTest::newRow("another user's link at the old place") << "ln -s / \"$OLD\" && echo ready && "
                                                             "exec cat";
}

void SingleInstanceTest::startsMeetWhateverTheEnvironment() {
    QFETCH(QString, plant);
    QProcess other;
    if (!plant.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OLD"), QStringLiteral("/tmp/lumapad-menu-client-") +
                                                      QString::number(::getuid()));
        other.setProcessEnvironment(environment);
        QVERIFY(startAsNobody(other, plant));
    }
    QTemporaryDir runtime;
    ScopedVariable home("HOME", home_->path());
    // A desktop login with a private runtime folder, then an ssh or cron start without one and
    // with another state folder: the two meet.
    std::optional<ScopedVariable> first;
    first.emplace("XDG_RUNTIME_DIR", runtime.path());
    SingleInstance desktop;
    QCOMPARE(desktop.acquire(0), Outcome::acquired);
    first.reset();
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", QString());
    ScopedVariable otherState("XDG_STATE_HOME", runtime.path());
    SingleInstance ssh;
    QCOMPARE(ssh.acquire(0), Outcome::anotherRunning);
    QCOMPARE(ssh.lockPath(), desktop.lockPath());
    QVERIFY(desktop.lockPath().startsWith(state_ + QStringLiteral("/lumapad-menu-client/")));
    stop(other);
}

void SingleInstanceTest::plantedInTheFolder_data() {
    // Made (as root) before the start; `holder` runs as nobody while the start is tried.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("failedAt");  // below <home>/.local/state
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("advice");  // how it begins
    QTest::newRow("another user's folder at our host folder's name")
        << "their-folder" << QString() << "/lumapad-menu-client/test-host"
        << "資料夾屬於另一個使用者"
        << "請刪除 ";
    QTest::newRow("a state folder others may change")
        << "open-state" << QString() << QString() << "其他使用者可以更改這個資料夾"
        << "請讓 ";
    QTest::newRow("a state folder another group may change")
        << "group-state" << QString() << QString() << "其他使用者可以更改這個資料夾"
        << "請讓 ";
    // Our folder once left open: another user's lock file in it, held for good, must not read
    // as "already running" at every start.
    QTest::newRow("another user's lock file, held, in our folder left open")
        << "their-lock"
        << "exec flock \"$LOCK\" -c 'echo ready; cat'"
        << "/lumapad-menu-client/test-host/lumapad-menu-client.lock"
        << "鎖定檔屬於另一個使用者"
        << "請刪除 ";
}

void SingleInstanceTest::plantedInTheFolder() {
    QFETCH(QString, plant);
    QFETCH(QString, holder);
    QFETCH(QString, failedAt);
    QFETCH(QString, reason);
    QFETCH(QString, advice);
    const QString ours = state_ + QStringLiteral("/lumapad-menu-client");
    // Traversable by nobody, as a home folder usually is.
    QVERIFY(::chmod(QFile::encodeName(home_->path()).constData(), 0755) == 0);
    QVERIFY(makeFolder(home_->path() + QStringLiteral("/.local"), 0755));
    QVERIFY(makeFolder(state_, plant == u"open-state" ? 0777 : 0755));
    if (plant == u"group-state") {
        QVERIFY(::chmod(QFile::encodeName(state_).constData(), 0775) == 0 &&
                ::chown(QFile::encodeName(state_).constData(), ::getuid(), kNobody) == 0);
    }
    if (plant == u"their-folder") {
        QVERIFY(makeFolder(ours, 0700));
        QVERIFY(makeFolder(folder(), 0777, kNobody));
    } else if (plant == u"their-lock") {
        QVERIFY(makeFolder(ours, 0777) && makeFolder(folder(), 0777));
    }
    QProcess other;
    if (!holder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LOCK"),
                           folder() + QStringLiteral("/lumapad-menu-client.lock"));
        other.setProcessEnvironment(environment);
        QVERIFY(startAsNobody(other, holder));
    }

    SingleInstance instance(home_->path(), kHost);
    QCOMPARE(instance.acquire(0), Outcome::failed);
    QCOMPARE(instance.failure(), state_ + failedAt + QStringLiteral("：") + reason);
    QVERIFY2(instance.advice().startsWith(advice + state_ + failedAt),
             qPrintable(instance.advice()));
    stop(other);
}

void SingleInstanceTest::aLinkOnTheWayIsRefused_data() {
    // Below the home folder, once a first start has made the folders and the lock file: one of
    // them replaced by a link to a look-alike elsewhere.
    QTest::addColumn<QString>("at");
    QTest::newRow(".local") << QStringLiteral("/.local");
    QTest::newRow(".local/state") << QStringLiteral("/.local/state");
    QTest::newRow("our folder") << QStringLiteral("/.local/state/lumapad-menu-client");
    QTest::newRow("the host's folder")
        << QStringLiteral("/.local/state/lumapad-menu-client/test-host");
    QTest::newRow("the lock file")
        << QStringLiteral("/.local/state/lumapad-menu-client/test-host/lumapad-menu-client.lock");
}

void SingleInstanceTest::aLinkOnTheWayIsRefused() {
    QFETCH(QString, at);
    {
        SingleInstance first(home_->path(), kHost);
        QCOMPARE(first.acquire(0), Outcome::acquired);
    }
    const QString planted = home_->path() + at;
    const bool isLockFile = at.endsWith(u".lock");
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath(QStringLiteral("theirs"));
    if (isLockFile) {
        QVERIFY(testing::writeFileBytes(theirs, "precious"));
        QVERIFY(QFile::remove(planted));
    } else {
        // What the path below the link needs, so that a walk through it would go on.
        QVERIFY(QDir().mkpath(theirs + QString(folder()).remove(0, planted.size())));
        QVERIFY(QDir(planted).removeRecursively());
    }
    QVERIFY(QFile::link(theirs, planted));

    SingleInstance instance(home_->path(), kHost);
    QCOMPARE(instance.acquire(0), Outcome::failed);
    QCOMPARE(instance.failure(), planted + QStringLiteral("：") +
                                     (isLockFile ? qt_error_string(ELOOP)
                                                 : QStringLiteral("這不是資料夾（可能是連結）")));
    // What to do: a folder other programs use too is mended, one of ours (or the lock) goes.
    const bool shared = at == u"/.local" || at == u"/.local/state";
    QVERIFY2(instance.advice().startsWith(
                 (shared ? QStringLiteral("請把 ") : QStringLiteral("請刪除 ")) + planted),
             qPrintable(instance.advice()));
    instance.noteHandover();
    if (isLockFile) {
        QCOMPARE(testing::readFileBytes(theirs), QByteArray("precious"));
    } else {
        QCOMPARE(QDir(theirs).entryList(QDir::Files | QDir::Hidden, QDir::NoSort), QStringList());
        QVERIFY(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

void SingleInstanceTest::aFolderSwappedForALinkMeanwhileSendsNothingElsewhere() {
    // Our folder swapped, again and again, for a link to a look-alike tree while starts come
    // and go, each taking the lock and leaving a hand-over note: nothing may land there.
    {
        SingleInstance first(home_->path(), kHost);
        QCOMPARE(first.acquire(0), Outcome::acquired);
    }
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath(QStringLiteral("theirs"));
    QVERIFY(QDir().mkpath(theirs + u'/' + kHost));
    testing::SwappedFolder swap(state_ + QStringLiteral("/lumapad-menu-client"), theirs);
    QVERIFY(swap.started());
    int acquired = 0;
    for (int i = 0; i < 300; ++i) {
        SingleInstance instance(home_->path(), kHost);
        const Outcome outcome = instance.acquire(0);
        QVERIFY(outcome == Outcome::acquired || outcome == Outcome::failed);
        if (outcome == Outcome::acquired) {
            ++acquired;
            instance.noteHandover();
            instance.clearHandover();
        }
    }
    swap.stop();
    QVERIFY(swap.swaps() > 0);
    QCOMPARE(QDir(theirs + u'/' + kHost)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(acquired > 0 || swap.swaps() > 300);
}

void SingleInstanceTest::aLinkAtTheNotesNameIsNotFollowed() {
    // Also: a lock file that cannot be opened is an error, not a lock.
    QVERIFY(QDir().mkpath(folder() + QStringLiteral("/lumapad-menu-client.lock")));
    SingleInstance blocked(home_->path(), kHost);
    QCOMPARE(blocked.acquire(0), Outcome::failed);
    QCOMPARE(blocked.failure(),
             blocked.lockPath() + QStringLiteral("：") + qt_error_string(EISDIR));
    QVERIFY(QDir().rmdir(folder() + QStringLiteral("/lumapad-menu-client.lock")));

    SingleInstance instance(home_->path(), kHost);
    QCOMPARE(instance.acquire(0), Outcome::acquired);
    const QString victim = home_->path() + QStringLiteral("/victim");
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
    SingleInstance old(home_->path(), kHost);
    QCOMPARE(old.acquire(0), Outcome::acquired);
    old.noteHandover();
    SingleInstance successor(home_->path(), kHost);
    std::thread termination([&old] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        old.release();
    });
    QCOMPARE(successor.acquire(kHangGuardMs / 1000.0), Outcome::acquiredAfterWait);
    termination.join();
    QVERIFY(!QFile::exists(successor.lockPath() + QStringLiteral(".handover")));
}

void SingleInstanceTest::aHomeWithoutLocksIsReported() {
    if (!QFile::exists(QStringLiteral(NO_LOCK_FS)) || !QFile::exists(QStringLiteral("/dev/fuse"))) {
        QSKIP("needs FUSE (/dev/fuse) and the test's file system (package libfuse3-dev)");
    }
    QTemporaryDir backing;
    const QString mounted = home_->path() + QStringLiteral("/nfs-home");
    QVERIFY(QDir().mkdir(mounted));
    QProcess fileSystem;
    fileSystem.setProcessChannelMode(QProcess::ForwardedChannels);
    fileSystem.start(QStringLiteral(NO_LOCK_FS), {backing.path(), mounted});
    struct stat outer {};
    QVERIFY(::stat(QFile::encodeName(home_->path()).constData(), &outer) == 0);
    auto isMounted = [&] {
        struct stat inner {};
        return ::stat(QFile::encodeName(mounted).constData(), &inner) == 0 &&
               inner.st_dev != outer.st_dev;
    };
    QTRY_VERIFY_WITH_TIMEOUT(isMounted() || fileSystem.state() == QProcess::NotRunning,
                             kHangGuardMs);
    QVERIFY2(isMounted(), "the file system did not mount");

    Outcome outcome;
    QString failure;
    QString lockPath;
    {
        // Gone before the unmount: its folder is open on the file system.
        SingleInstance instance(mounted, kHost);
        outcome = instance.acquire(0);
        failure = instance.failure();
        lockPath = instance.lockPath();
    }
    QCOMPARE(::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH), 0);
    QVERIFY(fileSystem.waitForFinished(kHangGuardMs));

    QCOMPARE(outcome, Outcome::failed);
    QCOMPARE(failure, lockPath + QStringLiteral("：這個資料夾所在的檔案系統不支援檔案鎖定（") +
                          qt_error_string(ENOLCK) + QStringLiteral("）"));
    // It got as far as the lock: the folders were made on that file system.
    QVERIFY(QFileInfo::exists(backing.filePath(
        QStringLiteral(".local/state/lumapad-menu-client/test-host/lumapad-menu-client.lock"))));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
