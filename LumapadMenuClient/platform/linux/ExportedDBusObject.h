#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>
#include <optional>
#include <span>

namespace lumapad {

// An object of ours on a bus with one interface, exported with QDBusVirtualObject: Qt hands
// every message to handleMessage and does nothing else for it. Putting it on the bus and taking
// it off, introspection, signals, and org.freedesktop.DBus.Properties (answered from
// `property`) are done here; a method call of the interface goes to `handleCall`.
class ExportedDBusObject : public QDBusVirtualObject {
  public:
    // `introspection`: the interface's XML element; `propertyNames`: what GetAll returns. Both
    // must outlive the object (string literals and static arrays do).
    ExportedDBusObject(QString interface, const char* introspection,
                       std::span<const char* const> propertyNames);
    ~ExportedDBusObject() override;

    // Puts the object on `bus` at `path`; false when the path is taken.
    bool attach(QDBusConnection bus, const QString& path);
    void detach();

    QString introspect(const QString& path) const final;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) final;

  protected:
    // The value of a property, or an invalid QVariant for one the object does not have.
    virtual QVariant property(const QString& name) const = 0;

    // A call of the object's interface (or of no interface); false leaves it unanswered, and
    // Qt answers with an unknown-method error.
    virtual bool handleCall(const QString& member, const QVariantList& args,
                            const QDBusMessage& message, const QDBusConnection& connection) = 0;

    // Sends a signal of the object's interface; nothing while it is off the bus.
    void sendSignal(const QString& name, const QVariantList& arguments = {});

  private:
    bool answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection) const;

    const QString interface_;
    const char* const introspection_;
    const std::span<const char* const> propertyNames_;
    std::optional<QDBusConnection> bus_;
    QString path_;
};

}  // namespace lumapad
