// What a peer's message meets before QtDBus unpacks it: a call or signal larger than any of our
// interfaces takes is dropped unread (a call answered with LimitsExceeded), a signal sent to us
// alone for one of our objects too, and everything else reaches QtDBus as before. On a private
// bus, an object of ours against a peer of the test's own.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "PrivateBus.h"
#include "platform/linux/dbus/ExportedDBusObject.h"
#include "platform/linux/dbus/InboundMessageGuard.h"

using namespace lumapad;
using lumapad::testing::callAndWait;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

namespace {

const QString kInterface = QStringLiteral("org.lumapad.Test");
const QString kPath = QStringLiteral("/Ours");
const QString kLimits = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

// An object that takes a list of names, and counts the calls its handler saw.
class Taker final : public ExportedDBusObject {
  public:
    Taker()
        : ExportedDBusObject(
              {kInterface,
               {{QStringLiteral("Take"), QStringLiteral("names:as"), QStringLiteral("count:i"),
                 [this](const QDBusMessage& call) {
                     ++handled;
                     return call.createReply(int(call.arguments().at(0).toStringList().size()));
                 }}},
               {},
               {}}) {}
    int handled = 0;
};

// Records the signals a connection's hooks are handed.
class Receiver final : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void received(const QDBusMessage& message) { members << message.member(); }

  public:
    QStringList members;
};

QStringList emptyNames(int count) {
    return QStringList(count, QString());
}

}  // namespace

class InboundGuardTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(bus_.start());
        ours_ = bus_.connect(QStringLiteral("ours"));
        peer_ = bus_.connect(QStringLiteral("peer"));
        QVERIFY(ours_.isConnected() && peer_.isConnected());
        QVERIFY(taker_.attach(ours_, kPath));
    }

    // Structurally: the guard is the connection's first filter, ahead of QtDBus's, so that
    // nothing it drops was ever unpacked.
    void theGuardStandsBeforeQtDBus() {
        QVERIFY(inboundGuard::ensureOn(ours_));
        QVERIFY(inboundGuard::ensureOn(peer_));
    }

    void callsBeyondTheBoundAreRefusedUnread_data() {
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("answer");  // an error name, or "reply"
        QTest::addColumn<int>("handled");     // by the object's handler
        // 8 bytes a name on the wire: 131,072 of them fill the bound.
        QTest::newRow("10,000 names: taken")
            << QVariantList{emptyNames(10000)} << QStringLiteral("reply") << 1;
        QTest::newRow("200,000 names: refused unread")
            << QVariantList{emptyNames(200000)} << kLimits << 0;
        QTest::newRow("the wrong signature, small: the object's own answer")
            << QVariantList{QStringLiteral("x")}
            << QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs") << 0;
        QTest::newRow("a variant holding 2 MB: refused, whatever the signature")
            << QVariantList{QVariant::fromValue(QDBusVariant(QByteArray(2 << 20, 'x')))} << kLimits
            << 0;
        QTest::newRow("a 2 MB string: refused")
            << QVariantList{QString(2 << 20, u'x')} << kLimits << 0;
    }

    void callsBeyondTheBoundAreRefusedUnread() {
        QFETCH(QVariantList, arguments);
        QFETCH(QString, answer);
        QFETCH(int, handled);
        taker_.handled = 0;
        QDBusMessage call =
            QDBusMessage::createMethodCall(ours_.baseService(), kPath, kInterface, "Take");
        call.setArguments(arguments);
        const QDBusMessage reply = callAndWait(peer_, call, 60000);
        QCOMPARE(reply.type() == QDBusMessage::ReplyMessage ? QStringLiteral("reply")
                                                            : reply.errorName(),
                 answer);
        QCOMPARE(taker_.handled, handled);
    }

    // Our objects emit signals and take none: one sent to us alone for one of them is not read,
    // nor is one larger than the bound, wherever it goes. The last signal of each run is a small
    // one that gets through: once it is in, everything sent before it was judged.
    void signalsBeyondTheBoundOrToOurObjectsAreNotRead() {
        Receiver receiver;
        for (const QString& path : {kPath, QStringLiteral("/Elsewhere")}) {
            for (const char* name : {"ToUs", "Large", "Marker"}) {
                QVERIFY(ours_.connect(peer_.baseService(), path, kInterface, QLatin1String(name),
                                      &receiver, SLOT(received(QDBusMessage))));
            }
        }
        auto unicast = [&](const QString& path, const char* name, const QVariantList& args = {}) {
            QDBusMessage signal = QDBusMessage::createTargetedSignal(
                ours_.baseService(), path, kInterface, QLatin1String(name));
            signal.setArguments(args);
            return peer_.send(signal);
        };
        auto broadcast = [&](const QString& path, const char* name, const QVariantList& args = {}) {
            QDBusMessage signal = QDBusMessage::createSignal(path, kInterface, QLatin1String(name));
            signal.setArguments(args);
            return peer_.send(signal);
        };
        QVERIFY(unicast(kPath, "ToUs"));
        QVERIFY(unicast(QStringLiteral("/Elsewhere"), "ToUs"));
        QVERIFY(broadcast(QStringLiteral("/Elsewhere"), "Large", {emptyNames(200000)}));
        QVERIFY(unicast(QStringLiteral("/Elsewhere"), "Large", {emptyNames(200000)}));
        QVERIFY(broadcast(QStringLiteral("/Elsewhere"), "Large", {emptyNames(1000)}));
        QVERIFY(broadcast(QStringLiteral("/Elsewhere"), "Marker"));
        QVERIFY(waitUntil([&] { return receiver.members.contains(QStringLiteral("Marker")); }));
        QCOMPARE(receiver.members, (QStringList{QStringLiteral("ToUs"), QStringLiteral("Large"),
                                                QStringLiteral("Marker")}));
    }

  private:
    PrivateBus bus_;
    QDBusConnection ours_{QString()};
    QDBusConnection peer_{QString()};
    Taker taker_;
};

QTEST_GUILESS_MAIN(InboundGuardTest)
#include "tst_inbound_guard.moc"
