#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/linux/tray/TrayHost.h"
#include "platform/linux/tray/TrayRegistration.h"

class QDBusServiceWatcher;

namespace lumapad {

class WatcherSignals;

// Follows org.kde.StatusNotifierWatcher on the bus for the whole run and drives the item's
// registration (TrayRegistration) with it: who the host is, whether it has one (and whether it
// keeps one), the registration call and its answer, the watcher dropping the item, and the two
// timers. Every call it makes is asynchronous and has a time-out; `changed` runs after anything
// that may change which tray the item wants.
class StatusNotifierRegistrar {
  public:
    // How long a registration may go unanswered before it counts as not taken.
    static constexpr int kRegisterTimeoutMs = 10000;

    StatusNotifierRegistrar(QDBusConnection bus, QString serviceName, QString itemPath,
                            std::function<void()> changed);
    ~StatusNotifierRegistrar();

    // Reads who owns the watcher now; from here on every change is followed.
    void start();
    // No watcher that comes or goes from now on brings an icon back, and late answers are
    // dropped.
    void remove();

    const TrayRegistration& registration() const { return registration_; }
    TrayHost host() const { return host_; }

  private:
    void run(const TrayRegistration::Steps& steps);
    void ownerChanged(const QString& newOwner);
    void itemUnregistered(const QString& entry);
    void askForHost();
    void registerItem();
    bool namesThisItem(const QString& entry) const;

    QDBusConnection bus_;
    const QString serviceName_;
    const QString itemPath_;
    std::function<void()> changed_;
    TrayRegistration registration_;
    TrayHost host_ = TrayHost::other;
    QObject context_;   // owns the pending calls; its destruction drops late replies
    QTimer timer_;      // the pause before registering again
    QTimer hostTimer_;  // how long the watcher's word on its host must stand
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<WatcherSignals> signals_;
};

}  // namespace lumapad
