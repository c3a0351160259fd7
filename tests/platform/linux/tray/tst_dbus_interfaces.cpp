// Our tray objects' introspection, as a host reads it on a bus, against the interface files kept
// in the tree (platform/linux/tray/interfaces/): the same methods with the same arguments in the
// same order, the same signals, the same properties with their types and access. A member
// added, dropped or retyped in the code and not in the file (or the other way round) fails.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

#include "PrivateBus.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/TrayDBusNames.h"
#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"

using namespace lumapad;
using lumapad::testing::callAndWait;
using lumapad::testing::PrivateBus;

namespace {

// One interface as comparable text: each member as one line ("method Activate(in x:i, in
// y:i)", "property Id s read"), keyed by kind and name so that the order of members does not
// count, while the order of a member's arguments does.
using Interfaces = QMap<QString, QMap<QString, QString>>;

QString readMember(QXmlStreamReader& xml) {
    const QString kind = xml.name().toString();
    const QXmlStreamAttributes attributes = xml.attributes();
    QString line = kind + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString();
    if (kind == QLatin1String("property")) {
        line += QLatin1Char(' ') + attributes.value(QLatin1String("type")).toString() +
                QLatin1Char(' ') + attributes.value(QLatin1String("access")).toString();
        xml.skipCurrentElement();
        return line;
    }
    QStringList arguments;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("arg")) {
            const QXmlStreamAttributes arg = xml.attributes();
            // A signal's arguments have no direction: they all go out.
            const QString direction = arg.value(QLatin1String("direction")).toString();
            arguments << (direction.isEmpty() ? QString() : direction + QLatin1Char(' ')) +
                             arg.value(QLatin1String("name")).toString() + QLatin1Char(':') +
                             arg.value(QLatin1String("type")).toString();
        }
        xml.skipCurrentElement();
    }
    return line + QLatin1Char('(') + arguments.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Every interface of an introspection document; empty (and `error` set) when it is not one.
Interfaces parse(const QString& document, QString* error) {
    Interfaces interfaces;
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("node")) {
        *error = QStringLiteral("no <node>: ") + xml.errorString();
        return {};
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("interface")) {
            xml.skipCurrentElement();  // child nodes
            continue;
        }
        QMap<QString, QString>& members =
            interfaces[xml.attributes().value(QLatin1String("name")).toString()];
        while (xml.readNextStartElement()) {
            const QString kind = xml.name().toString();
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            members.insert(kind + QLatin1Char(' ') + name, readMember(xml));
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return {};
    }
    return interfaces;
}

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class DBusInterfacesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(bus_.start());
        ours_ = bus_.connect(QStringLiteral("ours"));
        host_ = bus_.connect(QStringLiteral("host"));
        QVERIFY(ours_.isConnected() && host_.isConnected());
        QVERIFY(item_.attach(ours_, trayDBus::itemPath));
        QVERIFY(menu_.attach(ours_, trayDBus::menuPath));
    }

    void introspectionMatchesTheInterfaceFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::newRow("item") << trayDBus::itemPath << trayDBus::itemInterface;
        QTest::newRow("menu") << trayDBus::menuPath << trayDBus::menuInterface;
    }

    void introspectionMatchesTheInterfaceFile() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QString error;
        const QString text =
            fileText(QStringLiteral(INTERFACES_DIR "/") + interface + QStringLiteral(".xml"));
        QVERIFY2(!text.isEmpty(), "the interface file is missing");
        const Interfaces file = parse(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(file.keys(), QStringList{interface});
        QVERIFY(!file[interface].isEmpty());

        const QDBusMessage reply =
            callAndWait(host_, QDBusMessage::createMethodCall(ours_.baseService(), path,
                                                              trayDBus::introspectableInterface,
                                                              QStringLiteral("Introspect")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const Interfaces answered = parse(reply.arguments().value(0).toString(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Besides the interface: the two standard ones every object answers, nothing else.
        QStringList expected{interface, trayDBus::introspectableInterface,
                             trayDBus::propertiesInterface};
        expected.sort();
        QCOMPARE(answered.keys(), expected);
        // Member by member, so that a failure names the one that differs.
        const QMap<QString, QString>& ours = answered[interface];
        for (auto it = file[interface].constBegin(); it != file[interface].constEnd(); ++it) {
            QCOMPARE(ours.value(it.key(), QStringLiteral("(missing)")), it.value());
        }
        for (auto it = ours.constBegin(); it != ours.constEnd(); ++it) {
            QVERIFY2(file[interface].contains(it.key()),
                     qPrintable(QStringLiteral("not in the file: ") + it.value()));
        }
    }

  private:
    PrivateBus bus_;
    QDBusConnection ours_{QString()};
    QDBusConnection host_{QString()};
    StatusNotifierItem item_{
        QStringLiteral("Lumapad"), QStringLiteral("Lumapad"), trayDBus::menuPath, {}};
    DBusMenuExporter menu_{[](MenuAction) {}, [] { return 0; }};
};

QTEST_GUILESS_MAIN(DBusInterfacesTest)
#include "tst_dbus_interfaces.moc"
