#include "platform/linux/ExportedDBusObject.h"

#include <QDBusVariant>
#include <QVariantMap>

namespace lumapad {

ExportedDBusObject::ExportedDBusObject(QString interface, const char* introspection,
                                       std::span<const char* const> propertyNames)
    : interface_(std::move(interface)),
      introspection_(introspection),
      propertyNames_(propertyNames) {}

ExportedDBusObject::~ExportedDBusObject() {
    detach();
}

bool ExportedDBusObject::attach(QDBusConnection bus, const QString& path) {
    detach();
    if (!bus.registerVirtualObject(path, this)) {
        return false;
    }
    bus_ = bus;
    path_ = path;
    return true;
}

void ExportedDBusObject::detach() {
    if (bus_) {
        bus_->unregisterObject(path_);
        bus_.reset();
    }
}

QString ExportedDBusObject::introspect(const QString&) const {
    return QString::fromLatin1(introspection_);
}

bool ExportedDBusObject::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    if (answerPropertiesCall(message, connection)) {
        return true;
    }
    if (!message.interface().isEmpty() && message.interface() != interface_) {
        return false;
    }
    return handleCall(message.member(), message.arguments(), message, connection);
}

bool ExportedDBusObject::answerPropertiesCall(const QDBusMessage& message,
                                              const QDBusConnection& connection) const {
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) {
        return false;
    }
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (member == QLatin1String("Get") && args.size() == 2) {
        const QVariant value = property(args.at(1).toString());
        connection.send(value.isValid()
                            ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                            : message.createErrorReply(
                                  QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                  args.at(1).toString()));
        return true;
    }
    if (member == QLatin1String("GetAll")) {
        QVariantMap all;
        for (const char* name : propertyNames_) {
            all.insert(QLatin1String(name), property(QLatin1String(name)));
        }
        connection.send(message.createReply(all));
        return true;
    }
    return false;
}

void ExportedDBusObject::sendSignal(const QString& name, const QVariantList& arguments) {
    if (!bus_) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path_, interface_, name);
    signal.setArguments(arguments);
    bus_->send(signal);
}

}  // namespace lumapad
