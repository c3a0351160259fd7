#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariant>
#include <optional>
#include <span>

namespace lumapad {

// An object of ours on a bus, exported with QDBusVirtualObject: Qt hands every message to
// handleMessage and does nothing else for it. Putting it on the bus and taking it off, signals,
// and org.freedesktop.DBus.Properties (answered from `property`) are done here.
class ExportedDBusObject : public QDBusVirtualObject {
  public:
    ~ExportedDBusObject() override;

    // Puts the object on `bus` at `path`; false when the path is taken.
    bool attach(QDBusConnection bus, const QString& path);
    void detach();

  protected:
    // The value of a property, or an invalid QVariant for one the object does not have.
    virtual QVariant property(const QString& name) const = 0;

    // Answers Get and GetAll (`names` lists what GetAll returns); true when `message` was one.
    bool answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection,
                              std::span<const char* const> names) const;

    // Sends a signal of `interface` from the object; nothing while it is off the bus.
    void sendSignal(const QString& interface, const QString& name,
                    const QVariantList& arguments = {});

  private:
    std::optional<QDBusConnection> bus_;
    QString path_;
};

}  // namespace lumapad
