#include "platform/linux/desktop/DBusPowerHolds.h"

#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QTimer>
#include <algorithm>

namespace lumapad {

namespace {

const QString appName = QStringLiteral("Lumapad");

// GNOME session manager inhibit flag "idle": the session is never marked idle, so GNOME's
// power plugin neither blanks the screen nor starts its automatic suspend. The "suspend" flag
// (4) is not used: gnome-session backs it with a logind "sleep" block lock, which refuses the
// user's own suspend too.
constexpr uint gnomeInhibitIdle = 8;

// The pause after a round in which no service granted a hold: doubling from the first, up to
// the last. A service that appears on the bus ends the pause at once, so the long pauses cost
// nothing but the wake-ups they save.
constexpr int kFirstRetryMs = 2000;
constexpr int kLongestRetryMs = 5 * 60 * 1000;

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
        case Service::logind:
            // "idle": the machine is not idle while the lock is held (logind's IdleAction and
            // desktops that read its idle hint); a suspend asked for is not refused, unlike a
            // "sleep" block lock.
            return {QStringLiteral("idle"), appName, reason, QStringLiteral("block")};
    }
    return {};
}

// How long a call may wait for its answer behind our own bound: the bus's longest.
constexpr int kLateAnswerMs = std::numeric_limits<int>::max();

int retryDelayMs(int failedRounds) {
    int delay = kFirstRetryMs;
    for (int i = 1; i < failedRounds && delay < kLongestRetryMs; ++i) {
        delay *= 2;
    }
    return std::min(delay, kLongestRetryMs);
}

}  // namespace

DBusPowerHolds::DBusPowerHolds(QDBusConnection sessionBus, QDBusConnection systemBus,
                               int callTimeoutMs)
    : session_(std::move(sessionBus)), system_(std::move(systemBus)), timeoutMs_(callTimeoutMs) {
    const Service watched[] = {Service::screenSaver, Service::gnomeIdle, Service::powerManagement,
                               Service::logind};
    for (const Service service : watched) {
        owners_.emplace(service,
                        std::make_unique<BusNameOwner>(
                            busFor(service), endpointOf(service).name,
                            [this, service](const QString& oldOwner, const QString& newOwner) {
                                ownerChanged(service, oldOwner, newOwner);
                            }));
    }
}

DBusPowerHolds::~DBusPowerHolds() {
    for (auto& [id, hold] : holds_) {
        giveBack(hold);
    }
    // Calls still out are dropped with context_; what they would have granted ends with our
    // bus connection.
}

QDBusConnection& DBusPowerHolds::busFor(Service service) {
    return endpointOf(service).systemBus ? system_ : session_;
}

std::optional<std::uint32_t> DBusPowerHolds::create(HoldKind kind, const QString& name) {
    Hold hold;
    switch (kind) {
        case HoldKind::displaySleep:
            hold.chain = {Service::screenSaver, Service::gnomeIdle};
            break;
        case HoldKind::idleSleep:
            hold.chain = {Service::gnomeIdle, Service::powerManagement, Service::logind};
            break;
    }
    hold.reason = name;
    do {
        ++lastId_;
    } while (lastId_ == 0 || holds_.count(lastId_) != 0);
    const std::uint32_t id = lastId_;
    Hold& stored = holds_.emplace(id, std::move(hold)).first->second;
    startRound(id, stored);
    return id;
}

void DBusPowerHolds::release(std::uint32_t id) {
    noteStandings();
    const auto found = holds_.find(id);
    if (found == holds_.end()) {
        return;
    }
    // A call still out finds no hold when its answer comes, and gives back what it got.
    giveBack(found->second);
    holds_.erase(found);
}

PowerHoldStanding DBusPowerHolds::standing(std::uint32_t id) const {
    const auto found = holds_.find(id);
    if (found == holds_.end()) {
        return PowerHoldStanding::noService;
    }
    const Hold& hold = found->second;
    if (hold.held) {
        return PowerHoldStanding::granted;
    }
    if (hold.asking) {
        return PowerHoldStanding::asking;
    }
    return hold.lastRoundAnswered ? PowerHoldStanding::refused : PowerHoldStanding::noService;
}

void DBusPowerHolds::setStandingHandler(std::function<void()> changed) {
    standingChanged_ = std::move(changed);
    toldStandings_.clear();
    noteStandings();
}

void DBusPowerHolds::noteStandings() {
    // Looked at once the loop is back: every change of this turn is in by then, and the
    // handler never runs inside a call of ours (it may create or release a hold).
    if (standingNoticePending_ || !standingChanged_) {
        return;
    }
    standingNoticePending_ = true;
    QTimer::singleShot(0, &context_, [this] {
        standingNoticePending_ = false;
        std::map<std::uint32_t, PowerHoldStanding> now;
        for (const auto& [id, hold] : holds_) {
            now.emplace(id, standing(id));
        }
        if (now == toldStandings_ || !standingChanged_) {
            return;
        }
        toldStandings_ = std::move(now);
        const std::function<void()> changed = standingChanged_;
        changed();
    });
}

DBusPowerHolds::State DBusPowerHolds::state(std::uint32_t id) const {
    const auto found = holds_.find(id);
    if (found == holds_.end()) {
        return State::unknown;
    }
    const Hold& hold = found->second;
    if (hold.held) {
        return State::held;
    }
    return hold.asking ? State::asking : State::waiting;
}

void DBusPowerHolds::startRound(std::uint32_t id, Hold& hold) {
    ++hold.round;
    hold.next = 0;
    hold.askAgain = false;
    hold.anyAnswered = false;
    askNext(id, hold);
}

void DBusPowerHolds::askNext(std::uint32_t id, Hold& hold) {
    noteStandings();
    hold.asking = false;
    while (hold.next < hold.chain.size()) {
        const Service service = hold.chain[hold.next];
        const Endpoint endpoint = endpointOf(service);
        QDBusConnection& bus = busFor(service);
        if (!bus.isConnected() ||
            (service == Service::logind &&
             !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))) {
            ++hold.next;
            continue;
        }
        hold.asking = true;
        const std::uint64_t round = hold.round;
        const std::size_t asked = hold.next;
        BusNameOwner& owner = ownerOf(service);
        if (!owner.known()) {
            // Until the bus has said who owns the name, who answers could not be told.
            owner.whenKnown([this, id, round, asked] {
                const auto found = holds_.find(id);
                if (found != holds_.end() && found->second.round == round &&
                    found->second.next == asked && found->second.asking) {
                    askNext(id, found->second);
                }
            });
            return;
        }
        const BusNameOwner::Call to = owner.address();
        QDBusMessage call = QDBusMessage::createMethodCall(
            to.destination, endpoint.path, endpoint.interface, QStringLiteral("Inhibit"));
        call.setArguments(inhibitArguments(service, hold.reason));
        // Qt drops an answer that comes after the call's own time-out, and with it a hold that a
        // slow service granted all the same (ours until the program quits). So the call waits
        // as long as the bus lets it; after our bound the round goes on without it, and a late
        // grant is kept or given back when it comes.
        auto gaveUp = std::make_shared<bool>(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kLateAnswerMs), &context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                         [this, id, service, to, gaveUp](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             if (*gaveUp) {
                                 lateAnswer(id, service, to, finished->reply());
                             } else {
                                 answered(id, service, to, finished->reply());
                             }
                         });
        QTimer::singleShot(timeoutMs_, watcher, [this, id, round, asked, gaveUp, watcher] {
            if (watcher->isFinished()) {
                return;
            }
            *gaveUp = true;
            const auto found = holds_.find(id);
            if (found == holds_.end() || found->second.round != round ||
                found->second.next != asked || !found->second.asking) {
                return;
            }
            found->second.anyAnswered = true;  // on the bus, but silent
            ++found->second.next;
            askNext(id, found->second);
        });
        return;
    }
    // No service granted it this round.
    hold.lastRoundAnswered = hold.anyAnswered;
    if (hold.askAgain) {
        startRound(id, hold);
        return;
    }
    if (!hold.anyAnswered) {
        // None of the services is on the bus: the service watchers start the next round when
        // one appears, and a timer would only wake the program for nothing.
        return;
    }
    ++hold.failedRounds;
    const std::uint64_t round = hold.round;
    QTimer::singleShot(retryDelayMs(hold.failedRounds), &context_, [this, id, round] {
        const auto found = holds_.find(id);
        if (found != holds_.end() && found->second.round == round && !found->second.held &&
            !found->second.asking) {
            startRound(id, found->second);
        }
    });
}

void DBusPowerHolds::lateAnswer(std::uint32_t id, Service service, const BusNameOwner::Call& to,
                                const QDBusMessage& reply) {
    noteStandings();
    Hold got = grantIn(service, to, reply);
    if (!got.held || (got.fd < 0 && got.owner.isEmpty())) {
        return;  // nothing granted, or a cookie with no instance to give it back to
    }
    const auto found = holds_.find(id);
    if (found == holds_.end() || (found->second.held && !found->second.owner.isEmpty())) {
        giveBack(got);  // released meanwhile, or granted by another service since
        return;
    }
    Hold& hold = found->second;
    if (!keepGrant(hold, got)) {
        if (hold.asking) {
            hold.askAgain = true;
        } else {
            startRound(id, hold);
        }
    }
}

DBusPowerHolds::Hold DBusPowerHolds::grantIn(Service service, const BusNameOwner::Call& to,
                                             const QDBusMessage& reply) {
    Hold got;
    got.service = service;
    bool granted = false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        if (service == Service::logind) {
            const auto lock =
                qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
            // Our own copy, close-on-exec so that no child we start keeps the lock alive.
            got.fd = lock.isValid() ? ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
            granted = got.fd >= 0;
        } else {
            bool ok = false;
            got.cookie = reply.arguments().constFirst().toUInt(&ok);
            granted = ok;
        }
        // Not reply.service(): Qt 6.8 leaves it empty for every reply.
        got.owner = ownerOf(service).answeredBy(to);
        got.held = granted;
    }
    return got;
}

void DBusPowerHolds::answered(std::uint32_t id, Service service, const BusNameOwner::Call& to,
                              const QDBusMessage& reply) {
    noteStandings();
    Hold got = grantIn(service, to, reply);
    const bool granted = got.held;
    const auto found = holds_.find(id);
    if (found == holds_.end()) {
        giveBack(got);  // released while the call was out
        return;
    }
    Hold& hold = found->second;
    if (!granted && hold.held && !hold.owner.isEmpty()) {
        hold.asking = false;  // a late answer of an earlier call granted it meanwhile
        return;
    }
    if (!granted) {
        // The bus itself answers for a name without owner that it cannot start, and for an
        // instance that has left.
        const QString error = reply.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") &&
            !error.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))) {
            hold.anyAnswered = true;
        }
        ++hold.next;
        askNext(id, hold);
        return;
    }
    if (got.fd < 0 && got.owner.isEmpty()) {
        // A cookie from an instance that cannot be told (owners came and went while the call
        // was out): there is nowhere to give it back, and it ends with our connection. The
        // round goes on as for a refusal; the next one asks the owner by its unique name.
        hold.anyAnswered = true;
        ++hold.next;
        askNext(id, hold);
        return;
    }
    hold.asking = false;
    if (!keepGrant(hold, got)) {
        startRound(id, hold);
    }
}

bool DBusPowerHolds::keepGrant(Hold& hold, const Hold& got) {
    if (hold.held) {
        giveBack(hold);  // a lock from a service instance that is gone
    }
    hold.held = true;
    hold.failedRounds = 0;
    hold.service = got.service;
    hold.owner = got.owner;
    hold.cookie = got.cookie;
    hold.fd = got.fd;
    // The granter lost the name while the call was out (Qt may also hand us an answer after
    // the news of its leaving, though the bus sent them the other way round). A descriptor
    // whose granter cannot be told is a lock all the same, closed when we give it back.
    if (!got.owner.isEmpty() && !ownerOf(got.service).isCurrent(got.owner)) {
        forgetHolder(hold);
        return false;
    }
    return true;
}

void DBusPowerHolds::forgetHolder(Hold& hold) {
    // Its cookie means nothing to a successor, but goes back to the instance that gave it: one
    // that lost the name to another is still on the bus and would keep our hold (one that left
    // took it along, and the bus answers the call for it). logind's lock is taken again too;
    // the old descriptor goes when the new one comes.
    if (hold.fd < 0) {
        giveBack(hold);
    }
    hold.owner.clear();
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
    if (hold.owner.isEmpty()) {
        return;  // Qt refuses a call without destination; the hold ends with our connection
    }
    const Endpoint endpoint = endpointOf(hold.service);
    QDBusMessage call = QDBusMessage::createMethodCall(hold.owner, endpoint.path,
                                                       endpoint.interface, endpoint.release);
    call << hold.cookie;
    // Addressed to the instance that gave the cookie, not to the name: a newer instance would
    // not know it. Sent without waiting; the answer does not matter.
    busFor(hold.service).send(call);
}

void DBusPowerHolds::ownerChanged(Service service, const QString& oldOwner,
                                  const QString& newOwner) {
    noteStandings();
    bool lost = false;
    for (auto& [id, hold] : holds_) {
        if (hold.held && hold.service == service && !oldOwner.isEmpty() && hold.owner == oldOwner) {
            forgetHolder(hold);  // the instance that held it has left or lost the name
            lost = true;
        }
    }
    if (!lost && newOwner.isEmpty()) {
        return;
    }
    // A service appeared, came back or took a hold with it: every hold not in place asks again
    // now (another service may grant it) rather than after its pause.
    for (auto& [id, hold] : holds_) {
        if (hold.held && !hold.owner.isEmpty()) {
            continue;
        }
        if (hold.asking) {
            hold.askAgain = true;
            continue;
        }
        hold.failedRounds = 0;
        startRound(id, hold);
    }
}

}  // namespace lumapad
