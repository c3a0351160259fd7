#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "PrivateBus.h"
#include "platform/linux/desktop/DBusPowerHolds.h"

extern char** environ;

using namespace lumapad;
using lumapad::testing::MockService;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

namespace {

const QString reason = QStringLiteral("Lumapad keeps the computer awake for the mobile bridge");
const lumapad::HoldKind display = lumapad::HoldKind::displaySleep;
const lumapad::HoldKind systemSleep = lumapad::HoldKind::idleSleep;
const QStringList allKinds{"screensaver", "gnome", "powermanagement", "logind"};

struct Endpoint {
    QString name;
    QString path;
};

Endpoint endpointOf(const QString& kind) {
    if (kind == "screensaver") {
        return {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"};
    }
    if (kind == "gnome") {
        return {"org.gnome.SessionManager", "/org/gnome/SessionManager"};
    }
    if (kind == "powermanagement") {
        return {"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit"};
    }
    return {"org.freedesktop.login1", "/org/freedesktop/login1"};
}

}  // namespace

// Every keep-awake service is a python3-dbusmock process on one of two private buses: the
// desktop services (tests/platform/linux/fake_inhibitor.py) on the session bus, logind (dbusmock's
// own template, whose inhibitors live as long as the lock's descriptor) on the "system" bus.
class DBusPowerHoldsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void takesTheFirstServiceThatGrants_data();
    void takesTheFirstServiceThatGrants();
    void eachHoldHasItsOwnId();
    void restartedServiceGetsTheHoldAgain_data();
    void restartedServiceGetsTheHoldAgain();
    void killedHolderLeavesNoHold();
    void lateAnswerAfterReleaseIsGivenBack();
    void replacedInstanceGetsItsCookieBack_data();
    void replacedInstanceGetsItsCookieBack();
    void serviceThatAppearsLaterGetsTheHold();
    void lockIsNotInheritedByChildren();

  private:
    // "kind" or "kind:behaviour" (grant, refuse, silent, held); `replacing`: the unique name
    // of a running instance whose name the new one takes.
    bool startService(const QString& spec, const QString& replacing = {});
    void killService(const QString& kind);
    // The live holds of a running service, one "application|reason|detail" text each
    // (detail: GNOME's flags, logind's "what/mode", else 0); `instance`: a unique name, for an
    // instance that may no longer own the service's name.
    QStringList holdsAt(const QString& kind, const QString& instance = {});
    QStringList holdsEverywhere();
    uint mockCall(const QString& kind, const QString& method, const QString& instance = {});

    PrivateBus session_;
    PrivateBus system_;
    QDBusConnection sessionConnection_{QString()};
    QDBusConnection systemConnection_{QString()};
    std::map<QString, std::unique_ptr<MockService>> services_;
};

void DBusPowerHoldsTest::initTestCase() {
    QVERIFY(session_.start());
    QVERIFY(system_.start());
    sessionConnection_ = session_.connect("holds-session");
    systemConnection_ = system_.connect("holds-system");
    QVERIFY(sessionConnection_.isConnected());
    QVERIFY(systemConnection_.isConnected());
}

void DBusPowerHoldsTest::cleanup() {
    for (auto& [kind, service] : services_) {
        service->kill();
    }
    services_.clear();
}

bool DBusPowerHoldsTest::startService(const QString& spec, const QString& replacing) {
    const QString kind = spec.section(':', 0, 0);
    const QString behaviour = spec.section(':', 1, 1);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", session_.address());
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", system_.address());
    QStringList arguments;
    if (kind == "logind") {
        arguments << "--system"
                  << "--template"
                  << "logind";
    } else {
        environment.insert("LUMAPAD_FAKE_INHIBITOR", kind);
        arguments << "--session"
                  << "--template" << FAKE_INHIBITOR_TEMPLATE;
        if (!behaviour.isEmpty()) {
            arguments << "--parameters" << QString(R"({"behaviour": "%1"})").arg(behaviour);
        }
    }
    auto service = std::make_unique<MockService>();
    const bool started =
        service->start(arguments, environment, kind == "logind" ? system_ : session_,
                       endpointOf(kind).name, replacing);
    services_[kind] = std::move(service);
    return started;
}

void DBusPowerHoldsTest::killService(const QString& kind) {
    services_.at(kind)->kill();
}

QStringList DBusPowerHoldsTest::holdsAt(const QString& kind, const QString& instance) {
    const Endpoint endpoint = endpointOf(kind);
    const QString destination = instance.isEmpty() ? endpoint.name : instance;
    const bool logind = kind == "logind";
    const QDBusMessage query =
        logind ? QDBusMessage::createMethodCall(destination, endpoint.path,
                                                "org.freedesktop.login1.Manager", "ListInhibitors")
               : QDBusMessage::createMethodCall(destination, endpoint.path,
                                                "org.freedesktop.DBus.Mock", "Holds");
    const QDBusMessage reply = (logind ? systemConnection_ : sessionConnection_).call(query);
    QStringList holds;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return holds;
    }
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        list.beginStructure();
        if (logind) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list >> what >> who >> why >> mode >> uid >> pid;
            holds << QStringList{who, why, what + "/" + mode}.join('|');
        } else {
            uint cookie = 0, flags = 0;
            QString sender, application, text;
            list >> cookie >> sender >> application >> text >> flags;
            holds << QStringList{application, text, QString::number(flags)}.join('|');
        }
        list.endStructure();
    }
    list.endArray();
    return holds;
}

QStringList DBusPowerHoldsTest::holdsEverywhere() {
    QStringList all;
    for (auto& [kind, service] : services_) {
        if (service->isRunning()) {
            for (const QString& hold : holdsAt(kind)) {
                all << kind + ": " + hold;
            }
        }
    }
    return all;
}

uint DBusPowerHoldsTest::mockCall(const QString& kind, const QString& method,
                                  const QString& instance) {
    const Endpoint endpoint = endpointOf(kind);
    const QDBusMessage reply = sessionConnection_.call(
        QDBusMessage::createMethodCall(instance.isEmpty() ? endpoint.name : instance, endpoint.path,
                                       "org.freedesktop.DBus.Mock", method));
    return reply.arguments().value(0).toUInt();
}

void DBusPowerHoldsTest::takesTheFirstServiceThatGrants_data() {
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<lumapad::HoldKind>("hold");
    QTest::addColumn<QString>("heldBy");  // empty: no hold
    // Without a hold: refused when a service of the chain is on the bus, else no service.
    QTest::addColumn<bool>("refused");

    const QString r = "Lumapad|" + reason + "|";
    QTest::newRow("display: screensaver before gnome")
        << QStringList{"screensaver", "gnome"} << display << "screensaver: " + r + "0" << false;
    QTest::newRow("display: gnome idle inhibitor without screensaver")
        << QStringList{"gnome", "powermanagement", "logind"} << display << "gnome: " + r + "8"
        << false;
    QTest::newRow("display: gnome when screensaver refuses")
        << QStringList{"screensaver:refuse", "gnome"} << display << "gnome: " + r + "8" << false;
    QTest::newRow("display: gnome when screensaver never answers")
        << QStringList{"screensaver:silent", "gnome"} << display << "gnome: " + r + "8" << false;
    QTest::newRow("display: power management and logind do not count")
        << QStringList{"powermanagement", "logind"} << display << "" << false;
    // GNOME's suspend flag (4) and logind's "sleep" lock would refuse a suspend the user asks
    // for; only the idle forms may appear.
    QTest::newRow("system: gnome idle inhibitor first, never its suspend flag")
        << allKinds << systemSleep << "gnome: " + r + "8" << false;
    QTest::newRow("system: power management without gnome")
        << QStringList{"screensaver", "powermanagement", "logind"} << systemSleep
        << "powermanagement: " + r + "0" << false;
    QTest::newRow("system: logind last, an idle lock and not a sleep lock")
        << QStringList{"screensaver", "logind"} << systemSleep
        << "logind: Lumapad|" + reason + "|idle/block" << false;
    QTest::newRow("system: logind when the others refuse")
        << QStringList{"gnome:refuse", "powermanagement:refuse", "logind"} << systemSleep
        << "logind: Lumapad|" + reason + "|idle/block" << false;
    QTest::newRow("system: logind when gnome never answers")
        << QStringList{"gnome:silent", "logind"} << systemSleep
        << "logind: Lumapad|" + reason + "|idle/block" << false;
    QTest::newRow("system: refusing service holds nothing")
        << QStringList{"powermanagement:refuse"} << systemSleep << "" << true;
    QTest::newRow("system: silent service holds nothing")
        << QStringList{"gnome:silent"} << systemSleep << "" << true;
    QTest::newRow("no service at all") << QStringList{} << systemSleep << "" << false;
}

void DBusPowerHoldsTest::takesTheFirstServiceThatGrants() {
    QFETCH(QStringList, services);
    QFETCH(lumapad::HoldKind, hold);
    QFETCH(QString, heldBy);
    QFETCH(bool, refused);
    for (const QString& service : services) {
        QVERIFY2(startService(service), qPrintable(service));
    }
    // A short bound, so the silent rows stay quick.
    DBusPowerHolds holds(sessionConnection_, systemConnection_, 500);
    int told = 0;
    holds.setStandingHandler([&told] { ++told; });
    const std::optional<std::uint32_t> result = holds.create(hold, reason);
    QCOMPARE(told, 0);  // never from inside the call
    // The id comes at once, before any service has answered.
    QVERIFY(result);
    QVERIFY(*result != 0u);
    QVERIFY(waitUntil([&] { return holds.state(*result) != DBusPowerHolds::State::asking; }));
    const PowerHoldStanding standing =
        heldBy.isEmpty() ? (refused ? PowerHoldStanding::refused : PowerHoldStanding::noService)
                         : PowerHoldStanding::granted;
    if (heldBy.isEmpty()) {
        QCOMPARE(holds.state(*result), DBusPowerHolds::State::waiting);
        QCOMPARE(holdsEverywhere(), QStringList());
    } else {
        QCOMPARE(holds.state(*result), DBusPowerHolds::State::held);
        QCOMPARE(holdsEverywhere(), QStringList{heldBy});
    }
    QCOMPARE(holds.standing(*result), standing);
    // The handler heard of it, once per change rather than once per answer.
    QVERIFY(waitUntil([&] { return told > 0; }));
    QVERIFY2(told <= 2, qPrintable(QString::number(told)));
    holds.release(*result);
    QCOMPARE(holds.state(*result), DBusPowerHolds::State::unknown);
    QVERIFY(waitUntil([&] { return holdsEverywhere().isEmpty(); }));
}

void DBusPowerHoldsTest::lateAnswerAfterReleaseIsGivenBack() {
    QVERIFY(startService("screensaver:held"));
    DBusPowerHolds holds(sessionConnection_, systemConnection_, 60000);
    const std::optional<std::uint32_t> result = holds.create(display, reason);
    QVERIFY(result);
    QCOMPARE(holds.state(*result), DBusPowerHolds::State::asking);
    QVERIFY(waitUntil([&] { return mockCall("screensaver", "Asked") == 1; }));
    holds.release(*result);
    // The service grants the call only now, after the release: the cookie must go back.
    QVERIFY(waitUntil([&] { return mockCall("screensaver", "AnswerHeld") == 1; }));
    QVERIFY(waitUntil([&] { return holdsAt("screensaver").isEmpty(); }));
    QCOMPARE(mockCall("screensaver", "Granted"), 1u);
}

void DBusPowerHoldsTest::replacedInstanceGetsItsCookieBack_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<lumapad::HoldKind>("hold");
    QTest::addColumn<bool>("grantsLate");  // answers only once it has lost the name
    QTest::newRow("granted before the takeover") << "screensaver" << display << false;
    QTest::newRow("granted after the takeover") << "gnome" << systemSleep << true;
}

void DBusPowerHoldsTest::replacedInstanceGetsItsCookieBack() {
    // A desktop's service started with --replace takes the name from a running instance, which
    // stays on the bus with whatever it granted.
    QFETCH(QString, kind);
    QFETCH(lumapad::HoldKind, hold);
    QFETCH(bool, grantsLate);
    QVERIFY(startService(grantsLate ? kind + ":held" : kind));
    const QString replaced = services_.at(kind)->uniqueName();
    auto first = std::move(services_.at(kind));
    DBusPowerHolds holds(sessionConnection_, systemConnection_, 60000);
    const std::optional<std::uint32_t> result = holds.create(hold, reason);
    QVERIFY(result);
    if (grantsLate) {
        QVERIFY(waitUntil([&] { return mockCall(kind, "Asked") == 1; }));
    } else {
        QVERIFY(waitUntil([&] { return holdsAt(kind).size() == 1; }));
    }

    QVERIFY(startService(kind, replaced));
    if (grantsLate) {
        QCOMPARE(mockCall(kind, "AnswerHeld", replaced), 1u);
    }
    const QStringList expected{"Lumapad|" + reason + "|" + (kind == "gnome" ? "8" : "0")};
    QVERIFY(waitUntil([&] { return holds.state(*result) == DBusPowerHolds::State::held; }));
    QVERIFY(waitUntil([&] { return holdsAt(kind, replaced).isEmpty(); }));
    QCOMPARE(holdsAt(kind), expected);

    holds.release(*result);
    QVERIFY(waitUntil([&] { return holdsAt(kind).isEmpty(); }));
}

void DBusPowerHoldsTest::serviceThatAppearsLaterGetsTheHold() {
    DBusPowerHolds holds(sessionConnection_, systemConnection_, 500);
    const std::optional<std::uint32_t> result = holds.create(display, reason);
    QVERIFY(result);
    QVERIFY(waitUntil([&] { return holds.state(*result) == DBusPowerHolds::State::waiting; }));
    // The retry pause is long by now; the name's appearance is what starts the next round.
    QVERIFY(startService("gnome"));
    QVERIFY(waitUntil([&] { return holds.state(*result) == DBusPowerHolds::State::held; }));
    QCOMPARE(holdsAt("gnome"), QStringList{"Lumapad|" + reason + "|8"});
    holds.release(*result);
    QVERIFY(waitUntil([&] { return holdsAt("gnome").isEmpty(); }));
}

void DBusPowerHoldsTest::eachHoldHasItsOwnId() {
    QVERIFY(startService("screensaver"));
    QVERIFY(startService("logind"));
    DBusPowerHolds holds(sessionConnection_, systemConnection_);
    const std::optional<std::uint32_t> first = holds.create(display, reason);
    QVERIFY(first);
    const std::optional<std::uint32_t> second = holds.create(systemSleep, reason);
    QVERIFY(second);
    QVERIFY(*first != *second);
    QVERIFY(waitUntil([&] { return holdsAt("screensaver").size() == 1; }));
    QVERIFY(waitUntil([&] { return holdsAt("logind").size() == 1; }));

    holds.release(*first);
    QVERIFY(waitUntil([&] { return holdsAt("screensaver").isEmpty(); }));
    QCOMPARE(holdsAt("logind").size(), 1);
    holds.release(*first);  // twice, and an id never given out: nothing happens
    holds.release(*second + 1000);
    QCOMPARE(holdsAt("logind").size(), 1);
    holds.release(*second);
    QVERIFY(waitUntil([&] { return holdsAt("logind").isEmpty(); }));
}

void DBusPowerHoldsTest::restartedServiceGetsTheHoldAgain_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<lumapad::HoldKind>("hold");
    QTest::newRow("screensaver") << "screensaver" << display;
    QTest::newRow("gnome") << "gnome" << systemSleep;
    QTest::newRow("power management") << "powermanagement" << systemSleep;
    QTest::newRow("logind") << "logind" << systemSleep;
}

void DBusPowerHoldsTest::restartedServiceGetsTheHoldAgain() {
    QFETCH(QString, kind);
    QFETCH(lumapad::HoldKind, hold);
    QVERIFY(startService(kind));
    DBusPowerHolds holds(sessionConnection_, systemConnection_);
    const std::optional<std::uint32_t> result = holds.create(hold, reason);
    QVERIFY(result);
    QVERIFY(waitUntil([&] { return holdsAt(kind).size() == 1; }));
    const QStringList held = holdsAt(kind);

    killService(kind);  // a crash: the instance takes its holds with it
    QVERIFY(startService(kind));
    QVERIFY2(waitUntil([&] { return holdsAt(kind) == held; }),
             qPrintable(holdsAt(kind).join(", ") + " (state " +
                        QString::number(int(holds.state(*result))) + ")"));

    // The id now stands for the new instance's hold.
    holds.release(*result);
    QVERIFY(waitUntil([&] { return holdsAt(kind).isEmpty(); }));
}

void DBusPowerHoldsTest::killedHolderLeavesNoHold() {
    QVERIFY(startService("screensaver"));
    QVERIFY(startService("logind"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child uses the default buses, which come from these two variables.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", session_.address());
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", system_.address());
    child.setProcessEnvironment(environment);
    child.start(POWER_HOLD_CHILD, QStringList());
    QVERIFY(child.waitForStarted());
    QVERIFY(waitUntil([&] { return child.canReadLine(); }));
    QCOMPARE(child.readLine().trimmed(), QByteArray("held 0 0"));
    QVERIFY(waitUntil([&] { return holdsAt("screensaver").size() == 1; }));
    QVERIFY(waitUntil([&] { return holdsAt("logind").size() == 1; }));

    child.kill();
    QVERIFY(child.waitForFinished());
    QVERIFY(waitUntil([&] { return holdsEverywhere().isEmpty(); }));
}

void DBusPowerHoldsTest::lockIsNotInheritedByChildren() {
    QVERIFY(startService("logind"));
    DBusPowerHolds holds(sessionConnection_, systemConnection_);
    const std::optional<std::uint32_t> result = holds.create(systemSleep, reason);
    QVERIFY(result);
    QVERIFY(waitUntil([&] { return holdsAt("logind").size() == 1; }));

    // posix_spawn keeps every descriptor that is not close-on-exec.
    pid_t sleeper = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "300";
    char* const argv[] = {sleepPath, seconds, nullptr};
    QCOMPARE(::posix_spawn(&sleeper, sleepPath, nullptr, nullptr, argv, environ), 0);
    const auto reap = qScopeGuard([&] {
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
    });

    holds.release(*result);
    QVERIFY(waitUntil([&] { return holdsAt("logind").isEmpty(); }));
}

QTEST_GUILESS_MAIN(DBusPowerHoldsTest)
#include "tst_dbus_power_holds.moc"
