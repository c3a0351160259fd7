// Who listens on the local service's port, read from the kernel's socket tables, with sockets of
// this process and of another user (nobody, through setpriv) in a network namespace of the
// test's own; then the whole live session request of the delegate, with the real runner, bash,
// python3 and curl, against another user's listener and against a service of our own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/AppDelegate.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestSupport.h"
#include "platform/linux/ProcNetListeners.h"
#include "process/ShellRunner.h"
#include "support/RunnerSupport.h"

using namespace lumapad;

namespace {

constexpr int kHangGuardMs = 60000;
constexpr unsigned kNobody = 65534;

bool waitForLine(QProcess& process, const QByteArray& prefix, QByteArray* line = nullptr) {
    QDeadlineTimer deadline(kHangGuardMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray read = process.readLine().trimmed();
            if (read.startsWith(prefix)) {
                if (line != nullptr) {
                    *line = read;
                }
                return true;
            }
        }
        if (process.state() == QProcess::NotRunning) {
            return false;
        }
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

// A listener of another user of the machine, which records who reached it.
class OtherUsersListener {
  public:
    bool start(const QString& address, int port, bool v6only = false) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral("--reuid=%1").arg(kNobody),
                                 QStringLiteral("--regid=%1").arg(kNobody),
                                 QStringLiteral("--clear-groups"),
                                 QStringLiteral("/usr/bin/python3"),
                                 QStringLiteral("-c"),
                                 script(),
                                 address,
                                 QString::number(port)};
        if (v6only) {
            arguments << QStringLiteral("--v6only");
        }
        process_.start(QStringLiteral("/usr/bin/setpriv"), arguments);
        return waitForLine(process_, "ready");
    }
    // Everything it recorded, once it has ended.
    QByteArray stop() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kHangGuardMs)) {
            process_.kill();
            process_.waitForFinished();
        }
        return process_.readAll();
    }
    ~OtherUsersListener() {
        if (process_.state() != QProcess::NotRunning) {
            stop();
        }
    }

  private:
    // The listener's source goes on the command line: the other user may not be allowed to
    // read the source tree (a checkout in a private folder).
    static QString script() {
        QFile file(testing::sourcePath("tests/fixtures/recording_listener.py"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QProcess process_;
};

// A socket of this process listening at address:port.
int listenHere(const QString& address, int port, bool v6only = false) {
    const bool ipv6 = address.contains(u':');
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    const int v6 = v6only ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc = -1;
    if (ipv6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6, sizeof v6);
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET6, address.toLatin1().constData(), &where.sin6_addr);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    } else {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    }
    if (rc != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The platform of the scenarios, with the real runner and the real socket tables.
class RealRequestPlatform final : public Platform {
  public:
    MainQueue& mainQueue() override { return fake.mainQueue(); }
    Clock& clock() override { return fake.clock(); }
    PreferenceStore& preferences() override { return fake.preferences(); }
    StatusBar& statusBar() override { return fake.statusBar(); }
    Dialogs& dialogs() override { return fake.dialogs(); }
    Notifier& notifier() override { return fake.notifier(); }
    PowerHolds& powerHolds() override { return fake.powerHolds(); }
    Workspace& workspace() override { return fake.workspace(); }
    Bundle& bundle() override { return fake.bundle(); }
    SystemInfo& system() override { return fake.system(); }
    CommandRunner& commandRunner() override { return runner; }
    const LocalListener& localListener() override { return listeners; }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) override {
        return fake.makeSerialQueue(label);
    }
    std::unique_ptr<PathMonitor> makePathMonitor() override { return fake.makePathMonitor(); }
    LaunchAgentStyle launchAgentStyle() const override { return LaunchAgentStyle::xdgAutostart; }
    UserJobManager userJobManager() const override { return UserJobManager::systemdUser; }
    void setAccessoryActivationPolicy() override {}

    testing::FakePlatform fake;
    ShellRunner runner;
    ProcNetListeners listeners;
};

}  // namespace

class LocalListenerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void ownersOfTheListeners_data();
    void ownersOfTheListeners();
    void aConnectedSocketIsNoListener();
    void tokenGoesOnlyToOurOwnListener_data();
    void tokenGoesOnlyToOurOwnListener();
};

void LocalListenerTest::initTestCase() {
    if (::geteuid() != 0 || qEnvironmentVariable("LUMAPAD_PRIVATE_NAMESPACE") != u"1") {
        QSKIP(
            "needs root in a network namespace of its own "
            "(tests/fixtures/in-private-namespace.sh)");
    }
    QVERIFY(QFile::exists(QStringLiteral("/usr/bin/setpriv")));
}

void LocalListenerTest::ownersOfTheListeners_data() {
    QTest::addColumn<QStringList>("ours");    // addresses this process listens on, at 8765
    QTest::addColumn<QStringList>("theirs");  // nobody's
    QTest::addColumn<std::vector<unsigned>>("owners");
    using V = std::vector<unsigned>;
    QTest::newRow("nothing") << QStringList{} << QStringList{} << V{};
    QTest::newRow("ours on 127.0.0.1") << QStringList{"127.0.0.1"} << QStringList{} << V{0};
    QTest::newRow("ours on 0.0.0.0") << QStringList{"0.0.0.0"} << QStringList{} << V{0};
    QTest::newRow("ours on :: (also IPv4)") << QStringList{"::"} << QStringList{} << V{0};
    QTest::newRow("ours on v4-mapped 127.0.0.1")
        << QStringList{"::ffff:127.0.0.1"} << QStringList{} << V{0};
    QTest::newRow("theirs on 127.0.0.1") << QStringList{} << QStringList{"127.0.0.1"} << V{kNobody};
    QTest::newRow("theirs on 0.0.0.0") << QStringList{} << QStringList{"0.0.0.0"} << V{kNobody};
    QTest::newRow("theirs on v4-mapped 0.0.0.0")
        << QStringList{} << QStringList{"::ffff:0.0.0.0"} << V{kNobody};
    // Not reached by a connection to 127.0.0.1.
    QTest::newRow("theirs on ::1 beside ours")
        << QStringList{"127.0.0.1"} << QStringList{"::1"} << V{0};
    QTest::newRow("theirs on 127.0.0.2") << QStringList{} << QStringList{"127.0.0.2"} << V{};
    // Whether an IPv6 socket on :: is IPv6-only cannot be read from the table: it counts.
    QTest::newRow("theirs on IPv6-only :: beside ours")
        << QStringList{"127.0.0.1"} << QStringList{"::/v6only"} << V{0, kNobody};
}

void LocalListenerTest::ownersOfTheListeners() {
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    QFETCH(std::vector<unsigned>, owners);
    std::vector<int> sockets;
    for (const QString& address : ours) {
        sockets.push_back(listenHere(address, 8765));
        QVERIFY2(sockets.back() >= 0, qPrintable(address));
    }
    std::vector<std::unique_ptr<OtherUsersListener>> others;
    for (const QString& address : theirs) {
        others.push_back(std::make_unique<OtherUsersListener>());
        QVERIFY2(others.back()->start(address.section(u'/', 0, 0), 8765,
                                      address.endsWith(QStringLiteral("/v6only"))),
                 qPrintable(address));
    }
    // A listener on another port is never counted.
    OtherUsersListener elsewhere;
    QVERIFY(elsewhere.start(QStringLiteral("127.0.0.1"), 8766));

    std::optional<std::vector<unsigned>> found = ProcNetListeners().loopbackListenerOwners(8765);
    for (const int fd : sockets) {
        ::close(fd);
    }
    QVERIFY(found.has_value());
    std::sort(found->begin(), found->end());
    QCOMPARE(*found, owners);
}

void LocalListenerTest::aConnectedSocketIsNoListener() {
    // A client whose own end is 127.0.0.1:8765 (connected to a listener elsewhere) is not a
    // listener of the port, nor is the accepted end.
    const int server = listenHere(QStringLiteral("127.0.0.1"), 9000);
    QVERIFY(server >= 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(8765);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to = from;
    to.sin_port = htons(9000);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::optional<std::vector<unsigned>> found =
        ProcNetListeners().loopbackListenerOwners(8765);
    const std::optional<std::vector<unsigned>> atServer =
        ProcNetListeners().loopbackListenerOwners(9000);
    ::close(client);
    ::close(server);
    QCOMPARE(found, std::optional(std::vector<unsigned>{}));
    QCOMPARE(atServer, std::optional(std::vector<unsigned>{0}));
    QCOMPARE(ProcNetListeners(QStringLiteral("/nonexistent")).loopbackListenerOwners(8765),
             std::nullopt);
}

void LocalListenerTest::tokenGoesOnlyToOurOwnListener_data() {
    QTest::addColumn<bool>("ours");
    QTest::newRow("another user listens before the backend") << false;
    QTest::newRow("our own service") << true;
}

void LocalListenerTest::tokenGoesOnlyToOurOwnListener() {
    QFETCH(bool, ours);
    RealRequestPlatform platform;
    QTemporaryDir repo;
    QTemporaryDir home;
    testing::isolateLoginProfile(home.path());
    platform.fake.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = repo.path();
    platform.fake.systemFake.home = home.path();
    platform.fake.systemFake.uid = ::getuid();
    const QString token = QStringLiteral("tok-") + QString::number(::getpid());
    QVERIFY(testing::writeFileBytes(repo.filePath(QStringLiteral(".env")),
                                    "LUMAPAD_MAC_SERVICE_TOKEN=" + token.toUtf8() + "\n"));

    OtherUsersListener attacker;
    QProcess service;
    if (ours) {
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(QStringLiteral("/usr/bin/python3"),
                      {testing::sourcePath("tests/monitor/live_session_service.py")});
        QVERIFY(waitForLine(service, "ready"));
        const QByteArray plan = R"({"token": ")" + token.toUtf8() +
                                R"(", "body": "{\"projects\": [{\"selected\": true, )"
                                R"(\"title\": \"ours\"}]}", "hold": false})"
                                "\n";
        service.write(plan);
        QVERIFY(service.waitForBytesWritten(kHangGuardMs));
    } else {
        QVERIFY(attacker.start(QStringLiteral("127.0.0.1"), 8765));
    }

    auto delegate = std::make_shared<AppDelegate>(platform);
    delegate->applicationDidFinishLaunching();
    platform.fake.runUntilIdle();

    QCOMPARE(delegate->currentProjectTitle,
             ours ? QStringLiteral("ours") : QStringLiteral("目前專案"));
    if (ours) {
        QVERIFY(waitForLine(service, "answered"));
        service.closeWriteChannel();
        QVERIFY(service.waitForFinished(kHangGuardMs));
    } else {
        const QByteArray recorded = attacker.stop();
        QVERIFY2(!recorded.contains("connection"), recorded.constData());
    }
}

QTEST_GUILESS_MAIN(LocalListenerTest)
#include "tst_local_listener.moc"
