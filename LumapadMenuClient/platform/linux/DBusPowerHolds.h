#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "ports/Platform.h"

namespace lumapad {

// Keep-awake holds through the desktop's D-Bus inhibitors, each behind an id of our own:
//  - "NoDisplaySleepAssertion": org.freedesktop.ScreenSaver, else the GNOME session manager
//    (idle inhibitor);
//  - "PreventUserIdleSystemSleep": the GNOME session manager (suspend inhibitor), else
//    org.freedesktop.PowerManagement, else logind's "sleep" lock on the system bus.
// The services drop a hold when our bus connection or the lock's descriptor closes, so no
// hold outlives the process. A service that restarts gets the hold again from us.
class DBusPowerHolds final : public PowerHolds {
  public:
    // `callTimeoutMs` bounds every call, so a service that never answers costs at most that
    // long for each service tried.
    explicit DBusPowerHolds(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                            QDBusConnection systemBus = QDBusConnection::systemBus(),
                            int callTimeoutMs = 2000);
    ~DBusPowerHolds() override;

    DBusPowerHolds(const DBusPowerHolds&) = delete;
    DBusPowerHolds& operator=(const DBusPowerHolds&) = delete;

    // Status 0 and a new id when a service took the hold; non-zero when none did or the type
    // is unknown. `level` has no counterpart on these services.
    PowerHoldResult create(const QString& type, int level, const QString& name) override;
    void release(std::uint32_t id) override;

    enum class Service { screenSaver, gnomeIdle, gnomeSuspend, powerManagement, logind };

  private:
    struct Hold {
        std::vector<Service> chain;  // services to try, in order
        QString reason;
        bool held = false;
        Service service = Service::screenSaver;
        QString owner;  // unique bus name of the service instance that holds it
        std::uint32_t cookie = 0;
        int fd = -1;  // logind's lock
    };

    QDBusConnection& busFor(Service service);
    bool take(Hold& hold);
    bool takeFrom(Service service, Hold& hold);
    void giveBack(Hold& hold);
    void ownerChanged(bool systemBus, const QString& name, const QString& oldOwner,
                      const QString& newOwner);

    QDBusConnection session_;
    QDBusConnection system_;
    const int timeoutMs_;
    QObject context_;  // parent of the service watchers
    std::map<std::uint32_t, Hold> holds_;
    std::uint32_t lastId_ = 0;
};

}  // namespace lumapad
