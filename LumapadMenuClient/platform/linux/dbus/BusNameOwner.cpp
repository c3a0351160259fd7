#include "platform/linux/dbus/BusNameOwner.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace lumapad {

namespace {

// The bus daemon answers at once; the bound only keeps a broken one from holding a call.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

BusNameOwner::BusNameOwner(QDBusConnection bus, const QString& name, Changed changed)
    : name_(name),
      changed_(std::move(changed)),
      watcher_(name, bus, QDBusServiceWatcher::WatchForOwnerChange) {
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                     [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                         told_ = true;
                         update(newOwner);
                         if (changed_) {
                             changed_(oldOwner, newOwner);
                         }
                         becomeKnown();
                     });
    if (!bus.isConnected()) {
        known_ = true;  // no one will ever own it on this connection
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << name;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask, kAnswerTimeoutMs), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (told_) {
                             return;
                         }
                         // NameHasNoOwner is an error: no owner, as before, but known now.
                         const QDBusPendingReply<QString> reply = *finished;
                         update(reply.isValid() ? reply.value() : QString());
                         becomeKnown();
                     });
}

void BusNameOwner::whenKnown(std::function<void()> then) {
    if (known_) {
        then();
    } else {
        waiting_.push_back(std::move(then));
    }
}

void BusNameOwner::becomeKnown() {
    if (known_) {
        return;
    }
    known_ = true;
    std::vector<std::function<void()>> waiting;
    waiting.swap(waiting_);
    for (const auto& then : waiting) {
        then();
    }
}

void BusNameOwner::update(const QString& owner) {
    owner_ = owner;
    if (!owner_.isEmpty()) {
        ++appearances_;
    }
}

BusNameOwner::Call BusNameOwner::address() const {
    if (!owner_.isEmpty()) {
        return {owner_, true, appearances_};
    }
    return {name_, false, appearances_};
}

QString BusNameOwner::answeredBy(const Call& call) const {
    if (call.toOwner) {
        return call.destination;
    }
    // The bus tells of the owner it has started (or found, for the first answer) before it
    // passes the call on: exactly one owner come since, and still there, is the one that
    // answered.
    return appearances_ == call.appearances + 1 ? owner_ : QString();
}

}  // namespace lumapad
