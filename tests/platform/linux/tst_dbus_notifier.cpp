#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "PrivateBus.h"
#include "platform/linux/DBusNotifier.h"

using namespace lumapad;
using lumapad::testing::MockService;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString serverCommand =
    QStringLiteral(LUMAPAD_SYSTEM_PYTHON " -m dbusmock --template notification_daemon");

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

}  // namespace

class DBusNotifierTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void postsEachNotificationWhole_data();
    void postsEachNotificationWhole();
    void iconFileGoesAsPathAndImage();
    void fallsBackOnlyWithoutAServer();
    void activatableServerIsNotAFallbackCase();
    void noBusFallsBack();
};

void DBusNotifierTest::postsEachNotificationWhole_data() {
    QTest::addColumn<QString>("capabilities");  // empty: the mock's defaults, with body-markup
    QTest::addColumn<bool>("askFirst");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("bodyOnTheWire");

    const QString title = "Lumapad 網路已變更";
    const QString body = "已自動嘗試重新連接本地服務與反向隧道。";
    QTest::newRow("texts as given") << "" << true << title << body << body;
    QTest::newRow("posted before the capabilities are known")
        << "" << false << title << body << body;
    QTest::newRow("line breaks kept") << "" << true << title << "第一行\n\n第二行"
                                      << "第一行\n\n第二行";
    // A markup server would swallow "<b>" and choke on a bare "&".
    QTest::newRow("markup characters escaped for a markup server") << "" << true << "A & B"
                                                                   << "1 < 2 & <b>"
                                                                   << "1 &lt; 2 &amp; &lt;b&gt;";
    QTest::newRow("markup characters kept for a plain server") << "body actions" << false << "A & B"
                                                               << "1 < 2 & <b>"
                                                               << "1 < 2 & <b>";
}

void DBusNotifierTest::postsEachNotificationWhole() {
    QFETCH(QString, capabilities);
    QFETCH(bool, askFirst);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, bodyOnTheWire);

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
        notifier.requestPermission();
    }
    // The same texts twice: two notifications, neither replacing the other.
    notifier.post("6F9619FF-8B86-D011-B42D-00C04FC964FF", title, body);
    notifier.post("7A1B2C3D-8B86-D011-B42D-00C04FC964FF", title, body);

    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 2; }));
    for (const NotifyCall& call : notifyCalls(connection)) {
        QCOMPARE(call.appName, QString("Lumapad"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QString("LumapadMacClient"));
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, bodyOnTheWire);
        QCOMPARE(call.actions, QStringList());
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
    notifier.post("id", "標題", "內文");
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

    notifier.requestPermission();
    notifier.post("id-1", "無伺服器", "第一則");
    QVERIFY(waitUntil([&] { return fallbacks.size() == 1; }));
    QCOMPARE(fallbacks.constFirst(), (Shown{"無伺服器", "第一則"}));
    QCOMPARE(notifier.serverAvailable(), std::optional<bool>(false));

    // A server that comes later gets the next notification, and the fallback stays quiet.
    MockService server;
    QVERIFY(server.start({"--template", "notification_daemon"}, environmentFor(bus), bus,
                         notifications));
    notifier.post("id-2", "有伺服器", "第二則");
    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 1; }));
    QCOMPARE(notifyCalls(connection).constFirst().body, QString("第二則"));

    // The server goes away after its capabilities were learnt.
    server.kill();
    notifier.post("id-3", "伺服器已離開", "第三則");
    QVERIFY(waitUntil([&] { return fallbacks.size() == 2; }));
    QCOMPARE(fallbacks.constLast(), (Shown{"伺服器已離開", "第三則"}));
}

void DBusNotifierTest::activatableServerIsNotAFallbackCase() {
    // No server runs, but the bus knows how to start one: the notification must start it.
    PrivateBus bus;
    QVERIFY(bus.start({{notifications, serverCommand}}));
    const QDBusConnection connection = bus.connect("activation");
    QList<Shown> fallbacks;
    DBusNotifier notifier(
        [&](const QString& t, const QString& b) {
            fallbacks << Shown{t, b};
        },
        connection);
    notifier.post("id-1", "Lumapad 網路已變更", "啟動後送達");
    QVERIFY(waitUntil([&] { return notifyCalls(connection).size() == 1; }));
    QCOMPARE(notifyCalls(connection).constFirst().body, QString("啟動後送達"));
    QVERIFY(fallbacks.isEmpty());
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
    notifier.requestPermission();
    notifier.post("id-1", "標題", "內文");
    QCOMPARE(fallbacks, (QList<Shown>{{"標題", "內文"}}));
}

QTEST_GUILESS_MAIN(DBusNotifierTest)
#include "tst_dbus_notifier.moc"
