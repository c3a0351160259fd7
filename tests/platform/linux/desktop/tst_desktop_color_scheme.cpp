// The desktop's colour scheme as the program reads it: a portal on a private bus (python3-
// dbusmock), the GTK settings through a gsettings of the test's own, and the signals of the
// portal and of a program that is not it.

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateBus.h"
#include "platform/linux/desktop/DesktopColorScheme.h"

using namespace lumapad;
using lumapad::testing::MockService;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

Q_DECLARE_METATYPE(lumapad::ColorScheme)

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// How the portal answers: "none" (no portal), "readOne <python value>", "readOnly <value>" (a
// portal older than ReadOne, answering Read with the value in a second variant).
struct Portal {
    QString method;  // empty: no portal
    QString value;   // Python, as dbusmock evaluates it
};

bool addMethod(const QDBusConnection& bus, const QString& name, const QString& code) {
    QDBusMessage add =
        QDBusMessage::createMethodCall(kPortal, kPath, "org.freedesktop.DBus.Mock", "AddMethod");
    add << kSettings << name << QStringLiteral("ss") << QStringLiteral("v") << code;
    return bus.call(add).type() == QDBusMessage::ReplyMessage;
}

bool portalEmits(const QDBusConnection& bus, const QString& value) {
    QDBusMessage emit =
        QDBusMessage::createMethodCall(kPortal, kPath, "org.freedesktop.DBus.Mock", "AddMethod");
    // dbusmock's EmitSignal takes the arguments as variants; a method of our own sends the
    // value with the exact type.
    emit << kSettings << QStringLiteral("Tell") << QString() << QString()
         << QStringLiteral(
                "self.EmitSignal('%1', 'SettingChanged', 'ssv', "
                "['org.freedesktop.appearance', 'color-scheme', %2])")
                .arg(kSettings, value);
    if (bus.call(emit).type() != QDBusMessage::ReplyMessage) {
        return false;
    }
    const QDBusMessage tell = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, "Tell");
    return bus.call(tell).type() == QDBusMessage::ReplyMessage;
}

// A gsettings that prints what the test says, as the real one prints a string key.
QString fakeGsettings(const QTemporaryDir& folder, const QString& colorScheme,
                      const QString& gtkTheme) {
    const QString path = folder.filePath("gsettings");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\n"
                                "case \"$3\" in\n"
                                "color-scheme) echo \"'%1'\" ;;\n"
                                "gtk-theme) echo \"'%2'\" ;;\n"
                                "*) exit 1 ;;\n"
                                "esac\n")
                     .arg(colorScheme, gtkTheme)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder.path();
}

}  // namespace

class DesktopColorSchemeTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void readsThePortalElseTheGtkTheme_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<ColorScheme>("scheme");
        const auto dark = ColorScheme::dark;
        const auto light = ColorScheme::light;
        QTest::newRow("ReadOne: dark") << "ReadOne"
                                       << "dbus.UInt32(1)"
                                       << "Adwaita" << dark;
        QTest::newRow("ReadOne: light over a dark GTK theme") << "ReadOne"
                                                              << "dbus.UInt32(2)"
                                                              << "Adwaita-dark" << light;
        QTest::newRow("ReadOne: no preference, the GTK theme") << "ReadOne"
                                                               << "dbus.UInt32(0)"
                                                               << "Adwaita-dark" << dark;
        QTest::newRow("an older portal: Read, a variant in a variant")
            << "Read"
            << "dbus.UInt32(1, variant_level=1)"
            << "Adwaita" << dark;
        QTest::newRow("a value of another type is no answer") << "ReadOne"
                                                              << "dbus.String('1')"
                                                              << "Adwaita-dark" << dark;
        QTest::newRow("a value out of range is no answer") << "ReadOne"
                                                           << "dbus.UInt32(7)"
                                                           << "Adwaita" << light;
        QTest::newRow("no portal: the GTK theme") << ""
                                                  << ""
                                                  << "Adwaita-dark" << dark;
        QTest::newRow("no portal, a light theme") << ""
                                                  << ""
                                                  << "Adwaita" << light;
    }
    void readsThePortalElseTheGtkTheme() {
        QFETCH(QString, method);
        QFETCH(QString, value);
        QFETCH(QString, gtkTheme);
        QFETCH(ColorScheme, scheme);

        PrivateBus bus;
        QVERIFY(bus.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.remove("GTK_THEME");
        MockService portal;
        const QDBusConnection control = bus.connect(
            QStringLiteral("control ") + QTest::currentTestFunction() + QTest::currentDataTag());
        if (!method.isEmpty()) {
            QVERIFY(portal.start({kPortal, kPath, kSettings}, environment, bus, kPortal));
            QVERIFY(addMethod(control, method, "ret = " + value));
        }
        QTemporaryDir folder;
        environment.insert("PATH", fakeGsettings(folder, "default", gtkTheme) + ":/usr/bin:/bin");

        QList<ColorScheme> told;
        DesktopColorScheme reader([&](ColorScheme s) { told << s; },
                                  bus.connect(QTest::currentDataTag()), environment);
        reader.start();
        QVERIFY(waitUntil([&] { return !told.isEmpty(); }));
        QCOMPARE(told, QList<ColorScheme>{scheme});
    }

    void followsThePortalsSignalOnly() {
        PrivateBus bus;
        QVERIFY(bus.start());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.remove("GTK_THEME");
        MockService portal;
        QVERIFY(portal.start({kPortal, kPath, kSettings}, environment, bus, kPortal));
        const QDBusConnection control = bus.connect(
            QStringLiteral("control ") + QTest::currentTestFunction() + QTest::currentDataTag());
        QVERIFY(addMethod(control, "ReadOne", "ret = dbus.UInt32(2)"));
        QTemporaryDir folder;
        environment.insert("PATH", fakeGsettings(folder, "default", "Adwaita") + ":/usr/bin:/bin");

        QList<ColorScheme> told;
        DesktopColorScheme reader([&](ColorScheme s) { told << s; }, bus.connect("reader"),
                                  environment);
        reader.start();
        QVERIFY(waitUntil([&] { return told.size() == 1; }));

        // Another program on the bus sends the portal's signal: nothing changes.
        const QDBusConnection intruder = bus.connect("intruder");
        QDBusMessage forged = QDBusMessage::createSignal(kPath, kSettings, "SettingChanged");
        forged << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(uint(1)));
        QVERIFY(intruder.send(forged));
        // Of the wrong type, from the portal itself: nothing either; nor the light it already
        // said (had the forged dark been taken, this would turn it back).
        QVERIFY(portalEmits(control, "dbus.String('1', variant_level=1)"));
        QVERIFY(portalEmits(control, "dbus.Int32(1, variant_level=1)"));
        QVERIFY(portalEmits(control, "dbus.UInt32(2, variant_level=1)"));
        // The user switches to dark, and the portal says so twice.
        QVERIFY(portalEmits(control, "dbus.UInt32(1, variant_level=1)"));
        QVERIFY(portalEmits(control, "dbus.UInt32(1, variant_level=1)"));
        QVERIFY(waitUntil([&] { return told.size() >= 2; }));
        // And back: every signal before this one has been handled once it is.
        QVERIFY(portalEmits(control, "dbus.UInt32(2, variant_level=1)"));
        QVERIFY(waitUntil([&] { return told.size() >= 3 && told.back() == ColorScheme::light; }));
        QCOMPARE(told,
                 (QList<ColorScheme>{ColorScheme::light, ColorScheme::dark, ColorScheme::light}));
    }
};

QTEST_MAIN(DesktopColorSchemeTest)
#include "tst_desktop_color_scheme.moc"
