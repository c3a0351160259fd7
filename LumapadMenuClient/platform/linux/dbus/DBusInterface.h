#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace lumapad {

// One exported D-Bus interface, declared once: each method with its arguments and its handler,
// each (read-only) property with its type and how to read it, each signal with its arguments.
// The introspection data, the check of a call's signature and Properties.Get/GetAll all come
// from this one declaration (ExportedDBusObject).
//
// Arguments are written as "name:type name:type" ("x:i y:i"); the method's signature is the
// types in order ("ii").
struct DBusMethod {
    QString name;
    QString in;
    QString out;
    // Answers a call whose signature is the declared one: the reply, or an error reply.
    std::function<QDBusMessage(const QDBusMessage& call)> answer;
};

struct DBusProperty {
    QString name;
    QString type;
    std::function<QVariant()> read;
};

struct DBusSignal {
    QString name;
    QString args;
};

struct DBusInterface {
    QString name;
    std::vector<DBusMethod> methods;
    std::vector<DBusProperty> properties;
    std::vector<DBusSignal> signalList;

    const DBusMethod* method(const QString& member) const;
    const DBusProperty* property(const QString& name) const;
    // The <interface> element of the introspection data.
    QString introspection() const;
};

// The signature of an argument list as declared: "x:i y:i" gives "ii".
QString dbusSignatureOf(const QString& args);

// The standard error names the exported objects answer with.
namespace dbusError {
inline const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
inline const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
inline const QString unknownInterface =
    QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
inline const QString unknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
inline const QString propertyReadOnly =
    QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
}  // namespace dbusError

}  // namespace lumapad
