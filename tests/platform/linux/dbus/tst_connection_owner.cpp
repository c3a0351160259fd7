// Who owns the other end of a connection to the local service's port, read from the kernel's
// socket tables, with listeners of this process and of another user (nobody, through setpriv) in
// a network namespace of the test's own; then the delegate's live session request through the
// real client when another user's listener takes the port between two requests, and beside an
// IPv6-only listener of another user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/AppDelegate.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestSupport.h"
#include "platform/linux/network/LoopbackHttpClient.h"
#include "platform/linux/network/ProcNetConnections.h"
#include "process/ProcessFd.h"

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
    // The next connection it recorded: "connection " and the hexadecimal of what it received.
    QByteArray nextConnection() {
        QByteArray line;
        return waitForLine(process_, "connection", &line) ? line : QByteArray();
    }
    // Everything else it recorded, once it has ended.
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

// A client of this process connected to 127.0.0.1:8765, and the port of its own end.
int connectHere(std::uint16_t* ownPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8765);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *ownPort = ntohs(self.sin_port);
    return fd;
}

// The platform of the scenarios, with the real client of the local service.
struct RealServicePlatform {
    RealServicePlatform() { fake.serviceInUse = &client; }
    LoopbackHttpClient client;
    testing::FakePlatform fake;
};

// Our stand-in service for one request with `token`, answering a selected project "ours".
bool startOurService(QProcess& service, const QString& token) {
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QStringLiteral("/usr/bin/python3"),
                  {testing::sourcePath("tests/monitor/live_session_service.py")});
    if (!waitForLine(service, "ready")) {
        return false;
    }
    const QJsonObject plan{
        {"token", token},
        {"body", QStringLiteral("{\"projects\": [{\"selected\": true, \"title\": \"ours\"}]}")},
        {"hold", false}};
    const QByteArray line = QJsonDocument(plan).toJson(QJsonDocument::Compact) + '\n';
    return service.write(line) == line.size() && service.waitForBytesWritten(kHangGuardMs);
}

}  // namespace

class ConnectionOwnerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void ownerOfTheServerEnd_data();
    void ownerOfTheServerEnd();
    void anotherUserTakesThePortBetweenTwoRequests();
    void anIpv6OnlyListenerOfAnotherUserBesideOurService();

  private:
    // The delegate with a token in .env, started; the test then lets time pass.
    std::shared_ptr<AppDelegate> startDelegate(RealServicePlatform& platform);

    QTemporaryDir repo_;
    QTemporaryDir home_;
    QString token_;
};

void ConnectionOwnerTest::initTestCase() {
    if (::geteuid() != 0 || qEnvironmentVariable("LUMAPAD_PRIVATE_NAMESPACE") != u"1") {
        QSKIP(
            "needs root in a network namespace of its own "
            "(tests/fixtures/in-private-namespace.sh)");
    }
    QVERIFY(QFile::exists(QStringLiteral("/usr/bin/setpriv")));
    token_ = QStringLiteral("tok-") + QString::number(::getpid());
    QVERIFY(testing::writeFileBytes(repo_.filePath(QStringLiteral(".env")),
                                    "LUMAPAD_MAC_SERVICE_TOKEN=" + token_.toUtf8() + "\n"));
}

void ConnectionOwnerTest::ownerOfTheServerEnd_data() {
    QTest::addColumn<QStringList>("ours");    // addresses this process listens on, at 8765
    QTest::addColumn<QStringList>("theirs");  // nobody's ("/v6only": IPv6 only)
    QTest::addColumn<unsigned>("owner");
    // Our listeners never accept: the server end waits in the queue while the table is read.
    QTest::newRow("ours on 127.0.0.1, not yet accepted")
        << QStringList{"127.0.0.1"} << QStringList{} << 0u;
    QTest::newRow("ours on :: taking IPv4, v4-mapped in tcp6")
        << QStringList{"::"} << QStringList{} << 0u;
    QTest::newRow("theirs on 127.0.0.1") << QStringList{} << QStringList{"127.0.0.1"} << kNobody;
    QTest::newRow("theirs on 0.0.0.0") << QStringList{} << QStringList{"0.0.0.0"} << kNobody;
    QTest::newRow("theirs on :: taking IPv4") << QStringList{} << QStringList{"::"} << kNobody;
    QTest::newRow("theirs on v4-mapped 127.0.0.1")
        << QStringList{} << QStringList{"::ffff:127.0.0.1"} << kNobody;
    // Not reached by a connection to 127.0.0.1, so not what answers it.
    QTest::newRow("theirs on IPv6-only :: beside ours")
        << QStringList{"127.0.0.1"} << QStringList{"::/v6only"} << 0u;
    QTest::newRow("theirs on ::1 and 127.0.0.2 beside ours")
        << QStringList{"127.0.0.1"} << QStringList{"::1", "127.0.0.2"} << 0u;
}

void ConnectionOwnerTest::ownerOfTheServerEnd() {
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    QFETCH(unsigned, owner);
    std::vector<UniqueFd> sockets;
    for (const QString& address : ours) {
        sockets.emplace_back(listenHere(address, 8765));
        QVERIFY2(sockets.back().valid(), qPrintable(address));
    }
    std::vector<std::unique_ptr<OtherUsersListener>> others;
    for (const QString& address : theirs) {
        others.push_back(std::make_unique<OtherUsersListener>());
        QVERIFY2(others.back()->start(address.section(u'/', 0, 0), 8765,
                                      address.endsWith(QStringLiteral("/v6only"))),
                 qPrintable(address));
    }
    std::uint16_t ownPort = 0;
    const UniqueFd client(connectHere(&ownPort));
    QVERIFY(client.valid());
    QCOMPARE(loopbackServerEndOwner(ownPort, 8765), std::optional(owner));
    // No connection of ours goes to another port.
    QCOMPARE(loopbackServerEndOwner(ownPort, 8766), std::nullopt);
    QCOMPARE(loopbackServerEndOwner(ownPort, 8765, QStringLiteral("/nonexistent")), std::nullopt);
}

std::shared_ptr<AppDelegate> ConnectionOwnerTest::startDelegate(RealServicePlatform& platform) {
    platform.fake.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = repo_.path();
    platform.fake.systemFake.home = home_.path();
    platform.fake.systemFake.uid = ::getuid();
    auto delegate = std::make_shared<AppDelegate>(platform.fake);
    delegate->start();
    platform.fake.runUntilIdle();
    return delegate;
}

void ConnectionOwnerTest::anotherUserTakesThePortBetweenTwoRequests() {
    RealServicePlatform platform;
    QProcess service;
    QVERIFY(startOurService(service, token_));
    auto delegate = startDelegate(platform);
    QCOMPARE(delegate->monitor.currentProjectTitle, QStringLiteral("ours"));
    QVERIFY(waitForLine(service, "answered"));
    // Our service stops, and another user binds the port before the next request.
    service.closeWriteChannel();
    QVERIFY(service.waitForFinished(kHangGuardMs));
    OtherUsersListener attacker;
    QVERIFY(attacker.start(QStringLiteral("127.0.0.1"), 8765));

    platform.fake.advance(60);  // the next request is due 45 s after the last
    QCOMPARE(delegate->monitor.currentProjectTitle, QStringLiteral("目前專案"));
    QCOMPARE(delegate->monitor.currentThreadName, QStringLiteral("尚未取得"));
    // It was reached, and got nothing: not the token, not even the request line.
    QCOMPARE(attacker.nextConnection(), QByteArray("connection"));
    const QByteArray rest = attacker.stop();
    QVERIFY2(!rest.contains("connection"), rest.constData());
}

void ConnectionOwnerTest::anIpv6OnlyListenerOfAnotherUserBesideOurService() {
    // One socket() and bind() of another user once kept the menu at 目前專案 for good.
    OtherUsersListener other;
    QVERIFY(other.start(QStringLiteral("::"), 8765, true));
    QProcess service;
    QVERIFY(startOurService(service, token_));
    RealServicePlatform platform;
    auto delegate = startDelegate(platform);
    QCOMPARE(delegate->monitor.currentProjectTitle, QStringLiteral("ours"));
    QVERIFY(waitForLine(service, "answered"));
    service.closeWriteChannel();
    QVERIFY(service.waitForFinished(kHangGuardMs));
    const QByteArray recorded = other.stop();
    QVERIFY2(!recorded.contains("connection"), recorded.constData());
}

QTEST_GUILESS_MAIN(ConnectionOwnerTest)
#include "tst_connection_owner.moc"
