#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

namespace lumapad {

// The unique name that owns a well-known bus name, followed for as long as this object lives:
// asked once without blocking, then kept up to date from the bus daemon's NameOwnerChanged.
// Empty while no one owns it, or before the first answer.
class BusNameOwner {
  public:
    BusNameOwner(QDBusConnection bus, const QString& name);

    QString owner() const { return owner_; }

  private:
    QObject context_;  // owns the pending call; its destruction drops a late answer
    QDBusServiceWatcher watcher_;
    QString owner_;
    bool changed_ = false;  // the daemon told of a change: the first answer is out of date
};

}  // namespace lumapad
