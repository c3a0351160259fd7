#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/linux/dbus/BusNameOwner.h"
#include "ports/Platform.h"

namespace lumapad {

// Keep-awake holds through the desktop's D-Bus inhibitors, each behind an id of our own:
//  - displaySleep: org.freedesktop.ScreenSaver, else the GNOME session manager's idle inhibitor
//    (flag 8);
//  - idleSleep: the GNOME session manager's idle inhibitor, else
//    org.freedesktop.PowerManagement, else logind's "idle" lock on the system bus.
// None of these stops a suspend the user asks for (menu, key, lid): GNOME's suspend flag (4)
// and logind's "sleep" lock would, since gnome-session turns flag 4 into a logind "sleep"
// block lock of its own.
//
// Every call is asynchronous and bounded by `callTimeoutMs`: the main thread never waits for
// a service. create() hands out the id at once and the hold is taken in the background from
// the first service that grants it; when none does, it is asked for again when one of the
// services appears on the bus, and, if one that is there refused or did not answer, after a
// pause that doubles up to five minutes (with no service on the bus nothing polls). An
// answer that comes after release(), or after the bound (the call is still waited for in the
// background), is given back when it comes unless it is the hold now in place. The services
// drop a hold when our bus connection or the lock's descriptor closes, so no hold outlives the
// process. A service that restarts gets the hold again from us.
//
// A hold is asked of the service's current instance by its unique name (BusNameOwner), which is
// also where its cookie goes back: a reply does not name its sender on every Qt version. An
// instance that loses the name to another (one started with --replace) may still be on the bus:
// its cookie goes back to it, and the new owner is asked, also for a grant that comes late.
class DBusPowerHolds final : public PowerHolds {
  public:
    explicit DBusPowerHolds(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                            QDBusConnection systemBus = QDBusConnection::systemBus(),
                            int callTimeoutMs = 2000);
    ~DBusPowerHolds() override;

    DBusPowerHolds(const DBusPowerHolds&) = delete;
    DBusPowerHolds& operator=(const DBusPowerHolds&) = delete;

    // A new id, whether or not a service has granted the hold yet.
    std::optional<std::uint32_t> create(HoldKind kind, const QString& name) override;
    void release(std::uint32_t id) override;
    // granted while a service holds it; asking during a round; after a round that granted
    // nothing, refused when a service of the round was on the bus (and said no, or nothing),
    // else noService.
    PowerHoldStanding standing(std::uint32_t id) const override;
    void setStandingHandler(std::function<void()> changed) override;

    enum class Service { screenSaver, gnomeIdle, powerManagement, logind };

    // Where a hold stands: unknown (no such id), asking a service, held, or waiting to ask
    // again because none granted it.
    enum class State { unknown, asking, held, waiting };
    State state(std::uint32_t id) const;

  private:
    struct Hold {
        std::vector<Service> chain;  // services to try, in order
        QString reason;
        bool held = false;
        Service service = Service::screenSaver;
        QString owner;  // unique bus name of the service instance that holds it, if known
        std::uint32_t cookie = 0;
        int fd = -1;                     // logind's lock
        bool asking = false;             // a call is out
        bool askAgain = false;           // a service appeared while the call was out
        std::size_t next = 0;            // the chain's service asked now
        int failedRounds = 0;            // rounds in a row in which no service granted it
        bool anyAnswered = false;        // a service of this round is on the bus (and said no)
        bool lastRoundAnswered = false;  // anyAnswered of the last round that ended
        std::uint64_t round = 0;         // tells a stale retry timer from the current one
    };

    QDBusConnection& busFor(Service service);
    BusNameOwner& ownerOf(Service service) { return *owners_.at(service); }
    void startRound(std::uint32_t id, Hold& hold);
    void askNext(std::uint32_t id, Hold& hold);
    // What `reply` to a call made through `to` grants, and which instance granted it (empty
    // when that cannot be told).
    Hold grantIn(Service service, const BusNameOwner::Call& to, const class QDBusMessage& reply);
    void answered(std::uint32_t id, Service service, const BusNameOwner::Call& to,
                  const class QDBusMessage& reply);
    void lateAnswer(std::uint32_t id, Service service, const BusNameOwner::Call& to,
                    const class QDBusMessage& reply);
    // Takes the grant `got` into `hold`, giving back what it held before; false when the
    // instance that granted it no longer owns the service's name (the hold is not in place).
    bool keepGrant(Hold& hold, const Hold& got);
    void forgetHolder(Hold& hold);
    void giveBack(Hold& hold);
    void ownerChanged(Service service, const QString& oldOwner, const QString& newOwner);
    // Tells the standing handler, once per turn of the loop, when a standing is not the one it
    // was last told.
    void noteStandings();

    QDBusConnection session_;
    QDBusConnection system_;
    const int timeoutMs_;
    QObject context_;  // parent of the call watchers and retry timers
    std::map<Service, std::unique_ptr<BusNameOwner>> owners_;
    std::map<std::uint32_t, Hold> holds_;
    std::uint32_t lastId_ = 0;
    std::function<void()> standingChanged_;
    std::map<std::uint32_t, PowerHoldStanding> toldStandings_;
    bool standingNoticePending_ = false;
};

}  // namespace lumapad
