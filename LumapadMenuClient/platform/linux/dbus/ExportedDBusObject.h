#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "platform/linux/dbus/DBusInterface.h"

namespace lumapad {

// An object of ours on a bus with one interface, exported with QDBusVirtualObject: Qt hands
// every message to handleMessage and does nothing else for it. Every call gets exactly one
// answer from here, decided by the interface's declaration before any argument is read: an
// unknown interface or method, or a signature other than the declared one, is answered with
// the standard error (UnknownInterface, UnknownMethod, InvalidArgs); Properties and
// Introspectable are answered from the declaration; a call of the interface goes to its
// method's handler.
class ExportedDBusObject : public QDBusVirtualObject {
  public:
    explicit ExportedDBusObject(DBusInterface interface);
    ~ExportedDBusObject() override;

    // Puts the object on `bus` at `path`; false when the path is taken.
    bool attach(QDBusConnection bus, const QString& path);
    void detach();

    QString introspect(const QString& path) const final;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) final;

    // The answer to one method call: a reply or an error reply, never none.
    QDBusMessage answer(const QDBusMessage& call);

    const DBusInterface& interface() const { return own_; }

  protected:
    // Sends a signal of the object's interface; nothing while it is off the bus.
    void sendSignal(const QString& name, const QVariantList& arguments = {});

  private:
    QDBusMessage get(const QDBusMessage& call) const;
    QDBusMessage getAll(const QDBusMessage& call) const;
    QDBusMessage set(const QDBusMessage& call) const;
    // Reads the interface a property call names (its first argument) into `interface`: ours for
    // our name or none, nullptr for a standard one, which has no properties. The error to answer
    // with for any other.
    std::optional<QDBusMessage> findPropertyInterface(const QDBusMessage& call,
                                                      const DBusInterface*& interface) const;

    const DBusInterface own_;
    const DBusInterface properties_;
    const DBusInterface introspectable_;
    std::optional<QDBusConnection> bus_;
    QString path_;
};

}  // namespace lumapad
