#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QThread>

#include "PrivateBus.h"
#include "platform/linux/desktop/DBusNotifier.h"

using namespace lumapad;
using lumapad::testing::MockService;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

Q_DECLARE_METATYPE(std::vector<lumapad::MenuAction>)

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
// A server the bus starts on demand, with buttons.
const QString serverCommand = QStringLiteral(LUMAPAD_SYSTEM_PYTHON
                                             " -m dbusmock --template notification_daemon "
                                             "--parameters '{\"capabilities\": \"body actions\"}'");

struct Shown {
    QString title;
    QString body;
    bool operator==(const Shown&) const = default;
};

// One Notify call as the server saw it.
struct NotifyCall {
    QString appName;
    uint replacesId = 99;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// The mock's own log of the Notify calls, in order.
QList<NotifyCall> notifyCalls(const QDBusConnection& bus) {
    QDBusMessage query =
        QDBusMessage::createMethodCall(notifications, "/org/freedesktop/Notifications",
                                       "org.freedesktop.DBus.Mock", "GetMethodCalls");
    query << QStringLiteral("Notify");
    const QDBusMessage reply = bus.call(query);
    QList<NotifyCall> calls;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return calls;
    }
    const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        qulonglong timestamp = 0;
        QVariantList args;
        log.beginStructure();
        log >> timestamp >> args;
        log.endStructure();
        if (args.size() != 8) {
            continue;
        }
        NotifyCall call;
        call.appName = args[0].toString();
        call.replacesId = args[1].toUInt();
        call.appIcon = args[2].toString();
        call.summary = args[3].toString();
        call.body = args[4].toString();
        // Qt hands strings arrays over as QStringList and other containers as QDBusArgument.
        call.actions = args[5].toStringList();
        if (args[6].userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument hints = args[6].value<QDBusArgument>();
            hints.beginMap();
            while (!hints.atEnd()) {
                QString key;
                QDBusVariant value;
                hints.beginMapEntry();
                hints >> key >> value;
                hints.endMapEntry();
                call.hints.insert(key, value.variant());
            }
            hints.endMap();
        } else {
            qWarning("hints came as %s", args[6].typeName());
        }
        call.expireTimeout = args[7].toInt();
        calls << call;
    }
    log.endArray();
    return calls;
}

QProcessEnvironment environmentFor(const PrivateBus& bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    return environment;
}

// The mock server sends a signal of its own, as a server does when the user clicks a button;
// `server` names one that may no longer own the name.
bool serverEmits(const QDBusConnection& bus, const QString& name, const QString& signature,
                 const QVariantList& arguments, const QString& server = notifications) {
    QDBusMessage emit = QDBusMessage::createMethodCall(server, "/org/freedesktop/Notifications",
                                                       "org.freedesktop.DBus.Mock", "EmitSignal");
    emit << notifications << name << signature << QVariant::fromValue(arguments);
    const QDBusMessage reply = bus.call(emit);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "EmitSignal:" << reply.errorName() << reply.errorMessage();
        return false;
    }
    return true;
}

// As the core posts it: the button, and what a click on the notification runs.
const std::vector<NotificationAction> diagnosticsAction = {
    {QStringLiteral("查看完整診斷"), MenuAction::showStatus, true}};

// What arrives for the first notification (id 1, actions "0" 立即重新檢查連線 and "1"
// 查看完整診斷, which a click on the body runs too) before a valid invocation of a later one.
enum class Arrival {
    invokedByItsServer,
    invokedTwice,
    bodyClicked,
    bodyClickedAfterAButton,
    bodyOfANoticeWithoutABodyAction,
    invokedByAnotherConnection,
    wrongSignature,
    idNeverPosted,
    keyNeverSent,
    invokedAfterClosed,
    invokedAfterLaterOnesPushedItOut,
    sameIdFromAServerThatTookOver,
    sameIdFromBothAfterATakeover,
};

}  // namespace

Q_DECLARE_METATYPE(Arrival)

class DBusNotifierTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void postsEachNotificationWhole_data();
    void postsEachNotificationWhole();
    void iconFileGoesAsPathAndImage();
    void fallsBackOnlyWithoutAServer();
    void activatableServerIsNotAFallbackCase();
    void noBusFallsBack();
    void actionRunsOnceForOurNotificationFromItsServer_data();
    void actionRunsOnceForOurNotificationFromItsServer();
    void lateAnswerOfAReplacedServerIsNotHeard();
};

void DBusNotifierTest::postsEachNotificationWhole_data() {
    QTest::addColumn<QString>("capabilities");  // empty: the mock's defaults, with body-markup
    QTest::addColumn<bool>("askFirst");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bodyOnTheWire");
    QTest::addColumn<QStringList>("actionsOnTheWire");  // only where the server shows actions

    const QString title = "Lumapad 網路已變更";
    const QString body = "已自動嘗試重新連接本地服務與反向隧道。";
    const QStringList none;
    const QStringList diagnostics{"0", "查看完整診斷", "default", ""};
    QTest::newRow("texts as given") << "" << true << title << body << body << none;
    QTest::newRow("posted before the capabilities are known")
        << "" << false << title << body << body << none;
    QTest::newRow("line breaks kept") << "" << true << title << "第一行\n\n第二行"
                                      << "第一行\n\n第二行" << none;
    // A markup server would swallow "<b>" and choke on a bare "&".
    QTest::newRow("markup characters escaped for a markup server")
        << "" << true << "A & B"
        << "1 < 2 & <b>"
        << "1 &lt; 2 &amp; &lt;b&gt;" << none;
    QTest::newRow("markup characters kept for a plain server") << "body" << false << "A & B"
                                                               << "1 < 2 & <b>"
                                                               << "1 < 2 & <b>" << none;
    QTest::newRow("actions for a server that shows them")
        << "body actions" << false << title << body << body << diagnostics;
}

void DBusNotifierTest::postsEachNotificationWhole() {
    QFETCH(QString, capabilities);
    QFETCH(bool, askFirst);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, bodyOnTheWire);
    QFETCH(QStringList, actionsOnTheWire);

    PrivateBus bus;
    QVERIFY(bus.start());
    MockService server;
    QStringList arguments{"--template", "notification_daemon"};
    if (!capabilities.isEmpty()) {
        arguments << "--parameters" << QString(R"({"capabilities": "%1"})").arg(capabilities);
    }
    QVERIFY(server.start(arguments, environmentFor(bus), bus, notifications));

    const QDBusConnection connection = bus.connect(QTest::currentDataTag());
    QList<Shown> fallbacks;
    DBusNotifier notifier(
        [&](const QString& t, const QString& b) {
            fallbacks << Shown{t, b};
        },
        connection);
    if (askFirst) {
        notifier.prepare();
    }
    // The same texts twice: two notifications, neither replacing the other.
    notifier.post(title, body, diagnosticsAction);
    notifier.post(title, body, diagnosticsAction);

    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 2; }));
    for (const NotifyCall& call : notifyCalls(connection)) {
        QCOMPARE(call.appName, QString("Lumapad"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QString("com.orbelin.lumapad.menuclient"));
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, bodyOnTheWire);
        QCOMPARE(call.actions, actionsOnTheWire);
        QCOMPARE(call.hints.keys(), QStringList{"urgency"});
        QCOMPARE(call.hints.value("urgency").toInt(), 1);
        QCOMPARE(call.expireTimeout, -1);
    }
    QCOMPARE(notifier.serverAvailable(), std::optional<bool>(true));
    QVERIFY(fallbacks.isEmpty());
}

void DBusNotifierTest::iconFileGoesAsPathAndImage() {
    // Run from a build folder the icon is a file, not a theme name: servers that load only one
    // of app_icon and image-path both find it.
    PrivateBus bus;
    QVERIFY(bus.start());
    MockService server;
    QVERIFY(server.start({"--template", "notification_daemon"}, environmentFor(bus), bus,
                         notifications));
    const QDBusConnection connection = bus.connect("icon-file");
    const QString icon = QStringLiteral("/opt/build/resources/icons/hicolor/64x64/apps/L 1.png");
    DBusNotifier notifier([](const QString&, const QString&) {}, connection, icon);
    notifier.post("標題", "內文", {});
    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 1; }));
    const NotifyCall call = notifyCalls(connection).constFirst();
    QCOMPARE(call.appIcon, icon);
    QCOMPARE(call.hints.value("image-path").toString(),
             QStringLiteral("file:///opt/build/resources/icons/hicolor/64x64/apps/L%201.png"));
}

void DBusNotifierTest::fallsBackOnlyWithoutAServer() {
    PrivateBus bus;
    QVERIFY(bus.start());
    const QDBusConnection connection = bus.connect("fallback");
    QList<Shown> fallbacks;
    DBusNotifier notifier(
        [&](const QString& t, const QString& b) {
            fallbacks << Shown{t, b};
        },
        connection);

    notifier.prepare();
    notifier.post("無伺服器", "第一則", diagnosticsAction);
    QVERIFY(waitUntil([&] { return fallbacks.size() == 1; }));
    QCOMPARE(fallbacks.constFirst(), (Shown{"無伺服器", "第一則"}));
    QCOMPARE(notifier.serverAvailable(), std::optional<bool>(false));

    // A server that comes later gets the next notification, and the fallback stays quiet.
    MockService server;
    QVERIFY(server.start({"--template", "notification_daemon"}, environmentFor(bus), bus,
                         notifications));
    notifier.post("有伺服器", "第二則", {});
    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 1; }));
    QCOMPARE(notifyCalls(connection).constFirst().body, QString("第二則"));

    // The server goes away after its capabilities were learnt.
    server.kill();
    notifier.post("伺服器已離開", "第三則", {});
    QVERIFY(waitUntil([&] { return fallbacks.size() == 2; }));
    QCOMPARE(fallbacks.constLast(), (Shown{"伺服器已離開", "第三則"}));
}

void DBusNotifierTest::activatableServerIsNotAFallbackCase() {
    // No server runs, but the bus knows how to start one: the notification must start it, and
    // its button works (the server that answered is the one the bus started meanwhile).
    PrivateBus bus;
    QVERIFY(bus.start({{notifications, serverCommand}}));
    const QDBusConnection connection = bus.connect("activation");
    QList<Shown> fallbacks;
    DBusNotifier notifier(
        [&](const QString& t, const QString& b) {
            fallbacks << Shown{t, b};
        },
        connection);
    std::vector<MenuAction> chosen;
    notifier.setActionHandler([&](MenuAction action) { chosen.push_back(action); });
    notifier.post("Lumapad 網路已變更", "啟動後送達", diagnosticsAction);
    QVERIFY(notifier.waitForDelivery(60000));
    QCOMPARE(notifyCalls(connection).size(), 1);
    QCOMPARE(notifyCalls(connection).constFirst().body, QString("啟動後送達"));
    QVERIFY(fallbacks.isEmpty());
    QVERIFY(serverEmits(connection, "ActionInvoked", "us", {1u, "0"}));
    QVERIFY(waitUntil([&] { return !chosen.empty(); }));
    QCOMPARE(chosen, std::vector<MenuAction>{MenuAction::showStatus});
}

void DBusNotifierTest::noBusFallsBack() {
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
    QList<Shown> fallbacks;
    DBusNotifier notifier(
        [&](const QString& t, const QString& b) {
            fallbacks << Shown{t, b};
        },
        nowhere);
    notifier.prepare();
    notifier.post("標題", "內文", diagnosticsAction);
    QCOMPARE(fallbacks, (QList<Shown>{{"標題", "內文"}}));
}

void DBusNotifierTest::actionRunsOnceForOurNotificationFromItsServer_data() {
    QTest::addColumn<Arrival>("arrival");
    QTest::addColumn<std::vector<MenuAction>>("ran");
    const std::vector<MenuAction> diagnostics{MenuAction::showStatus};
    const std::vector<MenuAction> nothing;
    QTest::newRow("the button its server says was clicked")
        << Arrival::invokedByItsServer << diagnostics;
    QTest::newRow("a repeated signal runs it once") << Arrival::invokedTwice << diagnostics;
    QTest::newRow("a click on the body") << Arrival::bodyClicked << diagnostics;
    QTest::newRow("the body clicked after a button runs the button only")
        << Arrival::bodyClickedAfterAButton << std::vector<MenuAction>{MenuAction::refreshNow};
    QTest::newRow("the body of a notice that has no body action")
        << Arrival::bodyOfANoticeWithoutABodyAction << nothing;
    QTest::newRow("another program on the bus sends the signal")
        << Arrival::invokedByAnotherConnection << nothing;
    QTest::newRow("arguments of the wrong types") << Arrival::wrongSignature << nothing;
    QTest::newRow("an id we never posted") << Arrival::idNeverPosted << nothing;
    QTest::newRow("a key we never sent") << Arrival::keyNeverSent << nothing;
    QTest::newRow("a notification already closed") << Arrival::invokedAfterClosed << nothing;
    QTest::newRow("a notification pushed out of the bounded list")
        << Arrival::invokedAfterLaterOnesPushedItOut << nothing;
    QTest::newRow("the same id from a server that took over the name")
        << Arrival::sameIdFromAServerThatTookOver << nothing;
    // The replaced server stays on the bus, and can still send signals.
    QTest::newRow("the same id from both servers after a takeover")
        << Arrival::sameIdFromBothAfterATakeover << nothing;
}

void DBusNotifierTest::actionRunsOnceForOurNotificationFromItsServer() {
    QFETCH(Arrival, arrival);
    QFETCH(std::vector<MenuAction>, ran);

    PrivateBus bus;
    QVERIFY(bus.start());
    const QStringList serverArguments{"--template", "notification_daemon", "--parameters",
                                      R"({"capabilities": "body actions"})"};
    auto server = std::make_unique<MockService>();
    QVERIFY(server->start(serverArguments, environmentFor(bus), bus, notifications));
    const QString tag = QTest::currentDataTag();
    const QDBusConnection control = bus.connect("control " + tag);
    const QDBusConnection connection = bus.connect(tag);
    DBusNotifier notifier([](const QString&, const QString&) {}, connection);
    std::vector<MenuAction> chosen;
    bool offMainThread = false;
    notifier.setActionHandler([&](MenuAction action) {
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        chosen.push_back(action);
    });
    // The mock numbers its notifications from 1.
    uint posted = 0;
    const auto post = [&](const std::vector<NotificationAction>& actions) {
        notifier.post("Lumapad 網路已變更", "內文", actions);
        // Every Notify answered: the ids are known to the notifier.
        QVERIFY(notifier.waitForDelivery(60000));
        ++posted;
    };
    post({{QStringLiteral("立即重新檢查連線"), MenuAction::refreshNow}, diagnosticsAction[0]});
    QCOMPARE(posted, 1u);

    const auto invoke = [&](uint id, const QString& key) {
        QVERIFY(serverEmits(control, "ActionInvoked", "us", {id, key}));
    };
    switch (arrival) {
        case Arrival::invokedByItsServer:
            invoke(1, "1");
            break;
        case Arrival::invokedTwice:
            invoke(1, "1");
            invoke(1, "1");
            break;
        case Arrival::bodyClicked:
            invoke(1, "default");
            break;
        case Arrival::bodyClickedAfterAButton:
            invoke(1, "0");
            invoke(1, "default");
            break;
        case Arrival::bodyOfANoticeWithoutABodyAction:
            post({{QStringLiteral("立即重新檢查連線"), MenuAction::refreshNow}});
            invoke(2, "default");
            break;
        case Arrival::invokedByAnotherConnection: {
            const QDBusConnection intruder = bus.connect("intruder " + tag);
            QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                             notifications, "ActionInvoked");
            forged << 1u << QStringLiteral("1");
            QVERIFY(intruder.send(forged));
            // A round trip: the bus has passed the signal on before the server's next one.
            QVERIFY(intruder.interface()->isServiceRegistered(notifications));
            break;
        }
        case Arrival::wrongSignature:
            QVERIFY(serverEmits(control, "ActionInvoked", "ss", {"1", "1"}));
            break;
        case Arrival::idNeverPosted:
            invoke(99, "1");
            break;
        case Arrival::keyNeverSent:
            invoke(1, "2");
            break;
        case Arrival::invokedAfterClosed: {
            QDBusMessage close =
                QDBusMessage::createMethodCall(notifications, "/org/freedesktop/Notifications",
                                               notifications, "CloseNotification");
            close << 1;
            QCOMPARE(control.call(close).type(), QDBusMessage::ReplyMessage);
            invoke(1, "1");
            break;
        }
        case Arrival::invokedAfterLaterOnesPushedItOut:
            for (std::size_t i = 0; i < DBusNotifier::kRememberedNotifications; ++i) {
                post(diagnosticsAction);
            }
            invoke(1, "1");
            break;
        case Arrival::sameIdFromAServerThatTookOver:
            server->kill();
            server = std::make_unique<MockService>();
            QVERIFY(server->start(serverArguments, environmentFor(bus), bus, notifications));
            posted = 0;
            invoke(1, "1");
            break;
        case Arrival::sameIdFromBothAfterATakeover: {
            auto replaced = std::move(server);
            server = std::make_unique<MockService>();
            QVERIFY(server->start(serverArguments, environmentFor(bus), bus, notifications,
                                  replaced->uniqueName()));
            QVERIFY(serverEmits(control, "ActionInvoked", "us", {1u, "1"}, replaced->uniqueName()));
            posted = 0;
            invoke(1, "1");
            break;
        }
    }
    // A valid click on a later notification: once it has run, everything before it has been
    // handled.
    post({{QStringLiteral("退出"), MenuAction::quit}});
    invoke(posted, "0");
    QVERIFY(waitUntil([&] { return !chosen.empty() && chosen.back() == MenuAction::quit; }));
    chosen.pop_back();
    QCOMPARE(chosen, ran);
    QVERIFY(!offMainThread);
}

void DBusNotifierTest::lateAnswerOfAReplacedServerIsNotHeard() {
    // Server A takes a Notify and answers it only after B has taken the name: A's id and A's
    // signals are no one's, and B's buttons work.
    PrivateBus bus;
    QVERIFY(bus.start());
    MockService first;
    QVERIFY(first.start({"--template", SLOW_NOTIFICATION_SERVER}, environmentFor(bus), bus,
                        notifications));
    const QDBusConnection control = bus.connect("control");
    const QDBusConnection connection = bus.connect("late answer");
    DBusNotifier notifier([](const QString&, const QString&) {}, connection);
    std::vector<MenuAction> chosen;
    notifier.setActionHandler([&](MenuAction action) { chosen.push_back(action); });
    notifier.post("Lumapad 連線異常", "內文", diagnosticsAction);
    const auto mockOfFirst = [&](const QString& method) {
        return control
            .call(QDBusMessage::createMethodCall(first.uniqueName(),
                                                 "/org/freedesktop/Notifications",
                                                 "org.freedesktop.DBus.Mock", method))
            .arguments()
            .value(0)
            .toUInt();
    };
    QVERIFY(waitUntil([&] { return mockOfFirst("Received") == 1; }));

    MockService second;
    QVERIFY(second.start({"--template", "notification_daemon", "--parameters",
                          R"({"capabilities": "body actions"})"},
                         environmentFor(bus), bus, notifications, first.uniqueName()));
    QCOMPARE(mockOfFirst("AnswerHeld"), 1u);
    QVERIFY(notifier.waitForDelivery(60000));
    QVERIFY(serverEmits(control, "ActionInvoked", "us", {1u, "0"}, first.uniqueName()));

    // B numbers from 1 too; its click is the one that counts, and shows that A's came first.
    notifier.post("Lumapad 連線異常", "內文", {{QStringLiteral("退出"), MenuAction::quit}});
    QVERIFY(notifier.waitForDelivery(60000));
    QVERIFY(serverEmits(control, "ActionInvoked", "us", {1u, "0"}));
    QVERIFY(waitUntil([&] { return !chosen.empty(); }));
    QCOMPARE(chosen, std::vector<MenuAction>{MenuAction::quit});
}

QTEST_GUILESS_MAIN(DBusNotifierTest)
#include "tst_dbus_notifier.moc"
