#include "platform/linux/tray/StatusNotifierRegistrar.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "platform/linux/tray/TrayDBusNames.h"
#include "platform/linux/tray/TrayHostDetection.h"

namespace lumapad {

// Hands the watcher's signals on: QtDBus delivers a bus signal only to a slot of a QObject,
// and only when its signature is the slot's ("s", none), so a mistyped one never arrives.
class WatcherSignals final : public QObject {
    Q_OBJECT
  public:
    WatcherSignals(std::function<void(const QString&)> onUnregistered,
                   std::function<void(bool)> onHostChanged)
        : onUnregistered_(std::move(onUnregistered)), onHostChanged_(std::move(onHostChanged)) {}

  public Q_SLOTS:
    void itemUnregistered(const QString& entry) { onUnregistered_(entry); }
    void hostRegistered() { onHostChanged_(true); }
    void hostUnregistered() { onHostChanged_(false); }

  private:
    std::function<void(const QString&)> onUnregistered_;
    std::function<void(bool)> onHostChanged_;
};

StatusNotifierRegistrar::StatusNotifierRegistrar(QDBusConnection bus, QString serviceName,
                                                 QString itemPath, std::function<void()> changed)
    : bus_(std::move(bus)),
      serviceName_(std::move(serviceName)),
      itemPath_(std::move(itemPath)),
      changed_(std::move(changed)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &context_,
                     [this] { run(registration_.timerFired()); });
    hostTimer_.setSingleShot(true);
    QObject::connect(&hostTimer_, &QTimer::timeout, &context_,
                     [this] { run(registration_.hostTimerFired()); });
}

StatusNotifierRegistrar::~StatusNotifierRegistrar() = default;

void StatusNotifierRegistrar::start() {
    if (!bus_.isConnected() || !bus_.interface()) {
        changed_();
        return;
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(trayDBus::watcherService, bus_,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                     [this](const QString&, const QString&, const QString& newOwner) {
                         ownerChanged(newOwner);
                     });
    signals_ = std::make_unique<WatcherSignals>(
        [this](const QString& entry) { itemUnregistered(entry); },
        [this](bool registered) {
            run(registered ? registration_.hostRegistered() : registration_.hostUnregistered());
        });
    bus_.connect(trayDBus::watcherService, trayDBus::watcherPath, trayDBus::watcherInterface,
                 QStringLiteral("StatusNotifierItemUnregistered"), signals_.get(),
                 SLOT(itemUnregistered(QString)));
    bus_.connect(trayDBus::watcherService, trayDBus::watcherPath, trayDBus::watcherInterface,
                 QStringLiteral("StatusNotifierHostRegistered"), signals_.get(),
                 SLOT(hostRegistered()));
    bus_.connect(trayDBus::watcherService, trayDBus::watcherPath, trayDBus::watcherInterface,
                 QStringLiteral("StatusNotifierHostUnregistered"), signals_.get(),
                 SLOT(hostUnregistered()));
    // The bus daemon itself answers this one.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(trayDBus::watcherService);
    ownerChanged(owner.isValid() ? owner.value() : QString());
}

void StatusNotifierRegistrar::remove() {
    watcher_.reset();
    signals_.reset();
    run(registration_.remove());
}

void StatusNotifierRegistrar::ownerChanged(const QString& newOwner) {
    host_ = TrayHost::other;
    run(newOwner.isEmpty() ? registration_.watcherGone() : registration_.watcherAppeared());
}

void StatusNotifierRegistrar::run(const TrayRegistration::Steps& steps) {
    for (const TrayRegistration::Step& step : steps) {
        switch (step.kind) {
            case TrayRegistration::Step::identifyHost: {
                const int epoch = registration_.epoch();
                identifyTrayHost(bus_, &context_, [this, epoch](TrayHost host) {
                    if (epoch == registration_.epoch()) {
                        host_ = host;
                    }
                    run(registration_.hostIdentified(epoch));
                });
                break;
            }
            case TrayRegistration::Step::askForHost:
                askForHost();
                break;
            case TrayRegistration::Step::registerItem:
                registerItem();
                break;
            case TrayRegistration::Step::startTimer:
                timer_.start(step.ms);
                break;
            case TrayRegistration::Step::stopTimer:
                timer_.stop();
                break;
            case TrayRegistration::Step::startHostTimer:
                hostTimer_.start(step.ms);
                break;
            case TrayRegistration::Step::stopHostTimer:
                hostTimer_.stop();
                break;
        }
    }
    changed_();
}

void StatusNotifierRegistrar::askForHost() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(trayDBus::watcherService, trayDBus::watcherPath,
                                       trayDBus::propertiesInterface, QStringLiteral("Get"));
    get << trayDBus::watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    const int epoch = registration_.epoch();
    auto* call =
        new QDBusPendingCallWatcher(bus_.asyncCall(get, TrayRegistration::kHostWaitMs), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this, epoch](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // A variant of another type than Boolean is no answer either.
                         using Answer = TrayRegistration::HostAnswer;
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         Answer answer = Answer::unknown;
                         if (reply.isValid()) {
                             const QVariant value = reply.value().variant();
                             if (value.metaType() == QMetaType::fromType<bool>()) {
                                 answer = value.toBool() ? Answer::present : Answer::absent;
                             }
                         }
                         run(registration_.hostAnswered(epoch, answer));
                     });
}

void StatusNotifierRegistrar::registerItem() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        trayDBus::watcherService, trayDBus::watcherPath, trayDBus::watcherInterface,
        QStringLiteral("RegisterStatusNotifierItem"));
    message << (quirksOf(host_).registerByObjectPath ? itemPath_ : serviceName_);
    const int epoch = registration_.epoch();
    auto* call =
        new QDBusPendingCallWatcher(bus_.asyncCall(message, kRegisterTimeoutMs), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this, epoch](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         using Outcome = TrayRegistration::Outcome;
                         Outcome outcome = Outcome::accepted;
                         if (finished->isError()) {
                             const QDBusError::ErrorType type = finished->error().type();
                             outcome = type == QDBusError::NoReply || type == QDBusError::Timeout
                                           ? Outcome::unanswered
                                           : Outcome::refused;
                         }
                         run(registration_.registerAnswered(epoch, outcome));
                     });
}

bool StatusNotifierRegistrar::namesThisItem(const QString& entry) const {
    // Watchers name an item by its service, its service and path, or its unique name and path
    // (GNOME's extension: "<unique name>@<path>").
    const QString unique = bus_.baseService();
    return entry == serviceName_ || entry.startsWith(serviceName_ + QLatin1Char('/')) ||
           entry.startsWith(unique + QLatin1Char('/')) ||
           entry == unique + QLatin1Char('@') + itemPath_;
}

void StatusNotifierRegistrar::itemUnregistered(const QString& entry) {
    // Which drops count in which state is the registration's rule. A drop that changes
    // nothing (a storm of them) costs no more than this.
    if (!namesThisItem(entry)) {
        return;
    }
    const TrayRegistration::Steps steps = registration_.itemDropped();
    if (!steps.empty()) {
        run(steps);
    }
}

}  // namespace lumapad

#include "StatusNotifierRegistrar.moc"
