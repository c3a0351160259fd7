#include "platform/linux/BusNameOwner.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace lumapad {

namespace {

// The bus daemon answers at once; the bound only keeps a broken one from holding a call.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

BusNameOwner::BusNameOwner(QDBusConnection bus, const QString& name)
    : watcher_(name, bus, QDBusServiceWatcher::WatchForOwnerChange) {
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                     [this](const QString&, const QString&, const QString& newOwner) {
                         changed_ = true;
                         owner_ = newOwner;
                     });
    if (!bus.isConnected()) {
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
                         // NameHasNoOwner is an error: no owner, as before.
                         const QDBusPendingReply<QString> reply = *finished;
                         if (!changed_ && reply.isValid()) {
                             owner_ = reply.value();
                         }
                     });
}

}  // namespace lumapad
