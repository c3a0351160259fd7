#include "platform/linux/dbus/ExportedDBusObject.h"

#include <dbus/dbus.h>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/linux/dbus/InboundMessageGuard.h"
#include "platform/linux/tray/TrayDBusNames.h"

namespace lumapad {

namespace {

QDBusMessage error(const QDBusMessage& call, const QString& name, const QString& text) {
    return call.createErrorReply(name, text);
}

// libdbus stops reading a connection while the messages it received and that are still alive
// exceed 63 MB, and starts again when one is freed. QtDBus frees a call to an object on the
// object's thread (ours: the main thread), so libdbus asks to re-enable the connection's read
// notifier from there; Qt 6.4 refuses that ("Socket notifiers cannot be enabled or disabled
// from another thread") and the connection never reads again: every later call, ours and the
// hosts', goes unanswered. A peer reaches that limit with two 16 M-id calls in a row (64 MB
// each). Room for four messages of the protocol's largest size (128 MiB) keeps any call a
// peer can send, and a few in a row, below it. What stays alive past Qt's D-Bus thread is far
// less: a message larger than any of our interfaces takes is dropped there, unread, by the
// inbound guard (InboundMessageGuard.h), and freed on that thread.
constexpr long kMaxReceivedBytes = 4L * 128 * 1024 * 1024;

void allowLargeReceivedMessages(const QDBusConnection& bus) {
    if (auto* connection = static_cast<DBusConnection*>(bus.internalPointer())) {
        if (dbus_connection_get_max_received_size(connection) < kMaxReceivedBytes) {
            dbus_connection_set_max_received_size(connection, kMaxReceivedBytes);
        }
    }
}

}  // namespace

ExportedDBusObject::ExportedDBusObject(DBusInterface interface)
    : own_(std::move(interface)),
      properties_{
          trayDBus::propertiesInterface,
          {{QStringLiteral("Get"), QStringLiteral("interface_name:s property_name:s"),
            QStringLiteral("value:v"), [this](const QDBusMessage& m) { return get(m); }},
           {QStringLiteral("GetAll"), QStringLiteral("interface_name:s"),
            QStringLiteral("properties:a{sv}"),
            [this](const QDBusMessage& m) { return getAll(m); }},
           {QStringLiteral("Set"), QStringLiteral("interface_name:s property_name:s value:v"),
            QString(), [this](const QDBusMessage& m) { return set(m); }}},
          {},
          {{QStringLiteral("PropertiesChanged"),
            QStringLiteral("interface_name:s changed_properties:a{sv} "
                           "invalidated_properties:as")}}},
      introspectable_{
          trayDBus::introspectableInterface,
          {{QStringLiteral("Introspect"), QString(), QStringLiteral("xml_data:s"),
            [this](const QDBusMessage& m) { return m.createReply(introspect(m.path())); }}},
          {},
          {}} {}

ExportedDBusObject::~ExportedDBusObject() {
    // QtDBus hands every call of an object to the thread the object lives in (its bus thread
    // posts the call there), so no call can run while this object is destroyed: a call still
    // queued for it is answered with UnknownObject when the QObject goes. Off the bus first all
    // the same, so that the connection's object tree no longer points here and no signal goes
    // out from a half-destroyed object.
    detach();
}

bool ExportedDBusObject::attach(QDBusConnection bus, const QString& path) {
    detach();
    if (!bus.registerVirtualObject(path, this)) {
        return false;
    }
    allowLargeReceivedMessages(bus);
    inboundGuard::ensureOn(bus);
    inboundGuard::guardObjectPath(path);
    bus_ = bus;
    path_ = path;
    return true;
}

void ExportedDBusObject::detach() {
    if (bus_) {
        bus_->unregisterObject(path_);
        inboundGuard::unguardObjectPath(path_);
        bus_.reset();
    }
}

QString ExportedDBusObject::introspect(const QString&) const {
    return QStringLiteral(
               "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
           own_.introspection() + properties_.introspection() + introspectable_.introspection() +
           QStringLiteral("</node>\n");
}

bool ExportedDBusObject::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    const QDBusMessage reply = answer(message);
    if (message.isReplyRequired()) {
        connection.send(reply);
    }
    return true;
}

QDBusMessage ExportedDBusObject::answer(const QDBusMessage& call) {
    const QString interfaceName = call.interface();
    const QString member = call.member();
    const DBusInterface* interface = nullptr;
    const DBusMethod* method = nullptr;
    // A call that names no interface goes to the first of ours that has the member.
    for (const DBusInterface* candidate : {&own_, &properties_, &introspectable_}) {
        if (interfaceName.isEmpty() ? candidate->method(member) != nullptr
                                    : interfaceName == candidate->name) {
            interface = candidate;
            method = candidate->method(member);
            break;
        }
    }
    if (!interface) {
        if (!interfaceName.isEmpty()) {
            return error(call, dbusError::unknownInterface,
                         QStringLiteral("no interface %1 at %2").arg(interfaceName, call.path()));
        }
        return error(call, dbusError::unknownMethod, QStringLiteral("no method %1").arg(member));
    }
    if (!method) {
        return error(call, dbusError::unknownMethod,
                     QStringLiteral("no method %1 in %2").arg(member, interface->name));
    }
    // Before any argument is read: a demarshalled argument read as another type than it is
    // ends the process inside QtDBus.
    const QString expected = dbusSignatureOf(method->in);
    if (call.signature() != expected) {
        return error(
            call, dbusError::invalidArgs,
            QStringLiteral("%1 takes (%2), not (%3)").arg(member, expected, call.signature()));
    }
    return method->answer(call);
}

std::optional<QDBusMessage> ExportedDBusObject::findPropertyInterface(
    const QDBusMessage& call, const DBusInterface*& interface) const {
    const QString name = call.arguments().at(0).toString();
    interface = name.isEmpty() || name == own_.name ? &own_ : nullptr;
    if (!interface && name != properties_.name && name != introspectable_.name) {
        return error(call, dbusError::unknownInterface,
                     QStringLiteral("no interface %1").arg(name));
    }
    return std::nullopt;
}

QDBusMessage ExportedDBusObject::get(const QDBusMessage& call) const {
    const DBusInterface* interface = nullptr;
    if (std::optional<QDBusMessage> refused = findPropertyInterface(call, interface)) {
        return *refused;
    }
    const QString name = call.arguments().at(1).toString();
    const DBusProperty* property = interface ? interface->property(name) : nullptr;
    if (!property) {
        return error(call, dbusError::unknownProperty, QStringLiteral("no property %1").arg(name));
    }
    return call.createReply(QVariant::fromValue(QDBusVariant(property->read())));
}

QDBusMessage ExportedDBusObject::getAll(const QDBusMessage& call) const {
    const DBusInterface* interface = nullptr;
    if (std::optional<QDBusMessage> refused = findPropertyInterface(call, interface)) {
        return *refused;
    }
    QVariantMap all;
    if (interface) {
        for (const DBusProperty& property : interface->properties) {
            all.insert(property.name, property.read());
        }
    }
    return call.createReply(all);
}

QDBusMessage ExportedDBusObject::set(const QDBusMessage& call) const {
    const DBusInterface* interface = nullptr;
    if (std::optional<QDBusMessage> refused = findPropertyInterface(call, interface)) {
        return *refused;
    }
    const QString name = call.arguments().at(1).toString();
    if (!interface || !interface->property(name)) {
        return error(call, dbusError::unknownProperty, QStringLiteral("no property %1").arg(name));
    }
    return error(call, dbusError::propertyReadOnly,
                 QStringLiteral("property %1 is read-only").arg(name));
}

void ExportedDBusObject::sendSignal(const QString& name, const QVariantList& arguments) {
    if (!bus_) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path_, own_.name, name);
    signal.setArguments(arguments);
    bus_->send(signal);
}

}  // namespace lumapad
