// The display configuration's scale, from a python3-dbusmock org.gnome.Mutter.DisplayConfig on
// a private bus: what its answers give, and how often it is asked.

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>

#include "PrivateBus.h"
#include "platform/linux/desktop/DisplayScale.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kStateSignature =
    QStringLiteral("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}");

// GetCurrentState's answer with these logical monitors, each "scale primary" (python).
QString stateAnswer(const QStringList& monitors) {
    QStringList entries;
    for (const QString& monitor : monitors) {
        const QString scale = monitor.section(' ', 0, 0);
        const QString primary = monitor.section(' ', 1, 1);
        entries << QStringLiteral("(0, 0, %1, dbus.UInt32(0), %2, [], {})").arg(scale, primary);
    }
    return QStringLiteral("ret = (dbus.UInt32(1), [], [%1], {})").arg(entries.join(", "));
}

}  // namespace

class DisplayScaleTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY(bus_->start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        service_ = std::make_unique<MockService>();
        QVERIFY(service_->start({"--session", kService, kPath, kService}, environment, *bus_,
                                kService));
        test_ = bus_->connect(QStringLiteral("test"));
    }

    void cleanup() {
        service_.reset();
        // Named connections outlive the bus; the next case's bus gets new ones.
        for (const char* name : {"test", "program"}) {
            QDBusConnection::disconnectFromBus(QLatin1String(name));
        }
        bus_.reset();
    }

    void scaleOfTheAnswer_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("scale");
        QTest::newRow("GNOME on X11 at scale 2")
            << kStateSignature << stateAnswer({"2.0 True"}) << 2.0;
        QTest::newRow("the primary monitor's, beside a larger one")
            << kStateSignature << stateAnswer({"2.0 False", "1.25 True"}) << 1.25;
        QTest::newRow("no primary: the largest")
            << kStateSignature << stateAnswer({"1.5 False", "2.0 False"}) << 2.0;
        QTest::newRow("scales no screen has are none")
            << kStateSignature << stateAnswer({"0.5 True", "100.0 False", "float('nan') False"})
            << 0.0;
        QTest::newRow("no logical monitor") << kStateSignature << stateAnswer({}) << 0.0;
        QTest::newRow("an answer of another signature")
            << QStringLiteral("ud") << QStringLiteral("ret = (dbus.UInt32(1), 2.0)") << 0.0;
        QTest::newRow("an error") << kStateSignature
                                  << QStringLiteral("raise dbus.exceptions.DBusException('no')")
                                  << 0.0;
    }

    void scaleOfTheAnswer() {
        QFETCH(QString, signature);
        QFETCH(QString, code);
        QFETCH(double, scale);
        answerWith(signature, code);
        const QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kService, "GetCurrentState");
        QCOMPARE(displayConfigScale(callAndWait(test_, ask)), scale);
    }

    void askedAtTheStartAndAtMostTwiceMoreForABurstOfSignals() {
        answerWith(kStateSignature, stateAnswer({"1.0 True"}));
        int changes = 0;
        DisplayScale display(bus_->connect(QStringLiteral("program")), [&] { ++changes; });
        QVERIFY(waitUntil([&] { return display.scale() == 1.0; }));
        QCOMPARE(callsOfGetCurrentState(), 1);
        answerWith(kStateSignature, stateAnswer({"2.0 True"}));
        for (int i = 0; i < 20; ++i) {
            emitMonitorsChanged();
        }
        QVERIFY(waitUntil([&] { return display.scale() == 2.0; }));
        // The signals came while the first question after them was on its way: one more.
        QVERIFY(waitUntil([&] { return callsOfGetCurrentState() >= 2; }));
        QVERIFY2(callsOfGetCurrentState() <= 3, "a burst of signals multiplied the questions");
        QCOMPARE(changes, 2);

        // The service gone, the scale is no longer known.
        service_->kill();
        QVERIFY(waitUntil([&] { return display.scale() == 0; }));
        QCOMPARE(changes, 3);
    }

  private:
    void answerWith(const QString& signature, const QString& code) {
        QDBusMessage add = QDBusMessage::createMethodCall(kService, kPath, kMock, "AddMethod");
        add << kService << QStringLiteral("GetCurrentState") << QString() << signature << code;
        QCOMPARE(callAndWait(test_, add).type(), QDBusMessage::ReplyMessage);
    }

    void emitMonitorsChanged() {
        QDBusMessage emit = QDBusMessage::createMethodCall(kService, kPath, kMock, "EmitSignal");
        emit << kService << QStringLiteral("MonitorsChanged") << QString() << QVariantList();
        test_.call(emit, QDBus::NoBlock);
    }

    int callsOfGetCurrentState() {
        QDBusMessage calls =
            QDBusMessage::createMethodCall(kService, kPath, kMock, "GetMethodCalls");
        calls << QStringLiteral("GetCurrentState");
        const QDBusMessage answer = callAndWait(test_, calls);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            return -1;
        }
        const QDBusArgument list = answer.arguments().at(0).value<QDBusArgument>();
        int count = 0;
        list.beginArray();
        while (!list.atEnd()) {
            QVariant call;
            list >> call;
            ++count;
        }
        list.endArray();
        return count;
    }

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<MockService> service_;
    QDBusConnection test_{QStringLiteral("none")};
};

QTEST_GUILESS_MAIN(DisplayScaleTest)
#include "tst_display_scale.moc"
