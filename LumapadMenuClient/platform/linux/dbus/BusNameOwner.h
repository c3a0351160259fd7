#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumapad {

// The unique name that owns a well-known bus name, followed for as long as this object lives:
// asked once without blocking, then kept up to date from the bus daemon's NameOwnerChanged.
// Empty while no one owns it, or before the first answer.
//
// It also tells who answered a call made through the name. A reply carries its sender, but
// QtDBus does not always hand it on (Qt 6.8 gives every reply an empty service()), so the
// call goes to the owner's unique name where one is known: the bus lets only the connection a
// call was delivered to answer it. When the name is known to have no owner it goes to the
// well-known name, so that the bus can start an activatable service, and the answer is taken
// to come from the owner that appeared meanwhile. Before the first answer nothing is known:
// a call then waits for it (whenKnown), one round trip to the bus daemon.
class BusNameOwner {
  public:
    // Told of every change of owner the daemon reports (either name empty: none).
    using Changed = std::function<void(const QString& oldOwner, const QString& newOwner)>;

    BusNameOwner(QDBusConnection bus, const QString& name, Changed changed = {});

    QString owner() const { return owner_; }
    // Whether the first answer (or news of a change) has come.
    bool known() const { return known_; }
    // Runs `then` now if the owner is known, else as soon as it is (never, once this object is
    // gone).
    void whenKnown(std::function<void()> then);
    // Whether `sender` owns the name now, as far as this object has been told.
    bool isCurrent(const QString& sender) const { return !sender.isEmpty() && sender == owner_; }

    // Where a call for the name goes, and what tells its answer's sender afterwards.
    struct Call {
        QString destination;
        bool toOwner = false;           // destination is the owner's unique name
        std::uint64_t appearances = 0;  // owners seen to appear when it was made
    };
    Call address() const;
    // Through the well-known name, whatever owner is known (the bus routes it to the owner it
    // knows now, or starts one).
    Call addressByName() const { return {name_, false, appearances_}; }
    // The unique name that answered `call`; empty when that cannot be told (no owner, or more
    // than one, appeared while it was out, or the one that did has left again).
    QString answeredBy(const Call& call) const;

  private:
    void update(const QString& owner);
    void becomeKnown();

    QString name_;
    Changed changed_;
    QObject context_;  // owns the pending call; its destruction drops a late answer
    QDBusServiceWatcher watcher_;
    QString owner_;
    std::uint64_t appearances_ = 0;  // owners found by the first answer or come since
    bool known_ = false;
    bool told_ = false;  // the daemon told of a change: the first answer is out of date
    std::vector<std::function<void()>> waiting_;  // for the first answer
};

}  // namespace lumapad
