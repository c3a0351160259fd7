#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace lumapad::testing {

// Spins the event loop until `condition` holds; the limit is only a hang guard.
bool waitUntil(const std::function<bool()>& condition, int guardMs = 60000);

// Sends a call and runs the event loop until it is answered, so that objects of this thread go
// on serving meanwhile. The loop ends at the answer or at a guard of its own: the wait is
// bounded even if an answer were never delivered (a Timeout error then).
QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& message,
                         int timeoutMs = 25000);

// A dbus-daemon of the test's own: anyone may own any name, and the only services the bus can
// start are the ones given to start().
class PrivateBus {
  public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // `activatable`: D-Bus service files (name -> command line) the bus may start on demand.
    bool start(const QList<QPair<QString, QString>>& activatable = {});
    QString address() const { return address_; }
    // A new connection of the test's own, under `connectionName`.
    QDBusConnection connect(const QString& connectionName) const;
    bool hasOwner(const QString& name) const;
    // The unique name that owns `name`; empty when none does.
    QString owner(const QString& name) const;

  private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString probeName_;
};

// A python3-dbusmock service (Debian's /usr/bin/python3, which has the dbus and gi modules).
class MockService {
  public:
    MockService() = default;
    ~MockService();
    MockService(const MockService&) = delete;
    MockService& operator=(const MockService&) = delete;

    // Runs `python3 -m dbusmock <arguments>` with `environment` and waits until `busName` is
    // owned on `bus`; with `replacing` (the unique name of a running instance), until the new
    // one has taken the name from it (dbusmock asks for it with replace-existing).
    bool start(const QStringList& arguments, const QProcessEnvironment& environment,
               const PrivateBus& bus, const QString& busName, const QString& replacing = {});
    // Ends it the hard way (SIGKILL) and waits until its connection is gone from the bus.
    void kill();
    bool isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }
    // Its connection's unique name, once started.
    QString uniqueName() const { return uniqueName_; }

  private:
    std::unique_ptr<QProcess> process_;
    const PrivateBus* bus_ = nullptr;
    QString uniqueName_;
};

}  // namespace lumapad::testing
