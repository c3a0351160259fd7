#include "platform/linux/DBusPowerHolds.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>

namespace lumapad {

namespace {

const QString appName = QStringLiteral("Lumapad");

// GNOME session manager inhibit flags.
constexpr uint gnomeInhibitSuspend = 4;
constexpr uint gnomeInhibitIdle = 8;

struct Endpoint {
    bool systemBus;
    QString name;
    QString path;
    QString interface;
    QString release;  // the method that gives a cookie back; none for a descriptor
};

Endpoint endpointOf(DBusPowerHolds::Service service) {
    using Service = DBusPowerHolds::Service;
    switch (service) {
        case Service::screenSaver:
            return {false, QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit")};
        case Service::gnomeIdle:
        case Service::gnomeSuspend:
            return {false, QStringLiteral("org.gnome.SessionManager"),
                    QStringLiteral("/org/gnome/SessionManager"),
                    QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Uninhibit")};
        case Service::powerManagement:
            return {false, QStringLiteral("org.freedesktop.PowerManagement"),
                    QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                    QStringLiteral("org.freedesktop.PowerManagement.Inhibit"),
                    QStringLiteral("UnInhibit")};
        case Service::logind:
            return {true, QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QString()};
    }
    return {};
}

QVariantList inhibitArguments(DBusPowerHolds::Service service, const QString& reason) {
    using Service = DBusPowerHolds::Service;
    switch (service) {
        case Service::screenSaver:
        case Service::powerManagement:
            return {appName, reason};
        case Service::gnomeIdle:
            return {appName, uint(0), reason, gnomeInhibitIdle};
        case Service::gnomeSuspend:
            return {appName, uint(0), reason, gnomeInhibitSuspend};
        case Service::logind:
            return {QStringLiteral("sleep"), appName, reason, QStringLiteral("block")};
    }
    return {};
}

}  // namespace

DBusPowerHolds::DBusPowerHolds(QDBusConnection sessionBus, QDBusConnection systemBus,
                               int callTimeoutMs)
    : session_(std::move(sessionBus)), system_(std::move(systemBus)), timeoutMs_(callTimeoutMs) {
    const Service watched[] = {Service::screenSaver, Service::gnomeIdle, Service::powerManagement,
                               Service::logind};
    for (const Service service : watched) {
        const Endpoint endpoint = endpointOf(service);
        QDBusConnection& bus = busFor(service);
        if (!bus.isConnected()) {
            continue;
        }
        auto* watcher = new QDBusServiceWatcher(
            endpoint.name, bus, QDBusServiceWatcher::WatchForOwnerChange, &context_);
        QObject::connect(
            watcher, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
            [this, systemBus = endpoint.systemBus](const QString& name, const QString& oldOwner,
                                                   const QString& newOwner) {
                ownerChanged(systemBus, name, oldOwner, newOwner);
            });
    }
}

DBusPowerHolds::~DBusPowerHolds() {
    for (auto& [id, hold] : holds_) {
        giveBack(hold);
    }
}

QDBusConnection& DBusPowerHolds::busFor(Service service) {
    return endpointOf(service).systemBus ? system_ : session_;
}

PowerHoldResult DBusPowerHolds::create(const QString& type, int level, const QString& name) {
    Q_UNUSED(level);
    Hold hold;
    if (type == QLatin1String("NoDisplaySleepAssertion")) {
        hold.chain = {Service::screenSaver, Service::gnomeIdle};
    } else if (type == QLatin1String("PreventUserIdleSystemSleep")) {
        hold.chain = {Service::gnomeSuspend, Service::powerManagement, Service::logind};
    } else {
        return {};
    }
    hold.reason = name;
    if (!take(hold)) {
        return {};
    }
    do {
        ++lastId_;
    } while (lastId_ == 0 || holds_.count(lastId_) != 0);
    holds_.emplace(lastId_, std::move(hold));
    return {0, lastId_};
}

void DBusPowerHolds::release(std::uint32_t id) {
    const auto found = holds_.find(id);
    if (found == holds_.end()) {
        return;
    }
    giveBack(found->second);
    holds_.erase(found);
}

bool DBusPowerHolds::take(Hold& hold) {
    for (const Service service : hold.chain) {
        if (takeFrom(service, hold)) {
            return true;
        }
    }
    return false;
}

bool DBusPowerHolds::takeFrom(Service service, Hold& hold) {
    const Endpoint endpoint = endpointOf(service);
    QDBusConnection& bus = busFor(service);
    if (!bus.isConnected()) {
        return false;
    }
    if (service == Service::logind &&
        !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        endpoint.name, endpoint.path, endpoint.interface, QStringLiteral("Inhibit"));
    call.setArguments(inhibitArguments(service, hold.reason));
    // Blocking, but bounded: the port promises the caller an answer, and a call that times out
    // leaves nothing behind once our connection or the reply's descriptor goes.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    int fd = -1;
    std::uint32_t cookie = 0;
    if (service == Service::logind) {
        const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
        if (!lock.isValid()) {
            return false;
        }
        // Our own copy, close-on-exec so that no child we start keeps the lock alive.
        fd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            return false;
        }
    } else {
        bool ok = false;
        cookie = reply.arguments().constFirst().toUInt(&ok);
        if (!ok) {
            return false;
        }
    }
    if (hold.held) {
        giveBack(hold);  // a lock from an instance that is gone
    }
    hold.held = true;
    hold.service = service;
    hold.owner = reply.service();
    hold.cookie = cookie;
    hold.fd = fd;
    return true;
}

void DBusPowerHolds::giveBack(Hold& hold) {
    if (!hold.held) {
        return;
    }
    hold.held = false;
    if (hold.fd >= 0) {
        ::close(hold.fd);
        hold.fd = -1;
        return;
    }
    const Endpoint endpoint = endpointOf(hold.service);
    QDBusMessage call = QDBusMessage::createMethodCall(hold.owner, endpoint.path,
                                                       endpoint.interface, endpoint.release);
    call << hold.cookie;
    // Addressed to the instance that gave the cookie, not to the name: a newer instance would
    // not know it. Sent without waiting; the answer does not matter.
    busFor(hold.service).send(call);
}

void DBusPowerHolds::ownerChanged(bool systemBus, const QString& name, const QString& oldOwner,
                                  const QString& newOwner) {
    bool lost = false;
    for (auto& [id, hold] : holds_) {
        const Endpoint endpoint = endpointOf(hold.service);
        if (hold.held && endpoint.systemBus == systemBus && endpoint.name == name &&
            !oldOwner.isEmpty() && hold.owner == oldOwner) {
            // The instance that held it is gone and so is the hold; its cookie means nothing
            // to a successor, and logind's lock would be re-taken below.
            if (hold.fd < 0) {
                hold.held = false;
            }
            hold.owner.clear();
            lost = true;
        }
    }
    if (!lost && newOwner.isEmpty()) {
        return;
    }
    for (auto& [id, hold] : holds_) {
        if (!hold.held || hold.owner.isEmpty()) {
            take(hold);
        }
    }
}

}  // namespace lumapad
