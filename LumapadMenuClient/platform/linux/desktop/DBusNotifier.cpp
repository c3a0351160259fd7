#include "platform/linux/desktop/DBusNotifier.h"

#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>

namespace lumapad {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A server that takes a call and never answers must not leave it counted as out for the bus's
// default 25 s.
constexpr int kCallTimeoutMs = 5000;

// The action key the notification specification reserves for activating the notification
// itself.
const QString kDefaultAction = QStringLiteral("default");

// The bus itself answers ServiceUnknown when the name has no owner and no activation file;
// a Spawn error means the bus tried to start a server and could not.
bool meansNoServer(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

}  // namespace

DBusNotifier::DBusNotifier(Fallback fallback, QDBusConnection bus, QString appIcon)
    : fallback_(std::move(fallback)), bus_(std::move(bus)), appIcon_(std::move(appIcon)) {
    if (!bus_.isConnected()) {
        return;
    }
    // Matched from any sender and sorted out by the notification's own server below: a match on
    // the well-known name would have QtDBus ask the bus for its owner, a blocking call.
    signals_ = std::make_unique<NotificationSignals>(
        [this](const QDBusMessage& message) { signalReceived(message); });
    for (const char* name : {"ActionInvoked", "NotificationClosed"}) {
        bus_.connect(QString(), path, interface, QLatin1String(name), signals_.get(),
                     SLOT(received(QDBusMessage)));
    }
    // Another server (a desktop's own taking over from a stand-in) has capabilities of its own
    // and knows nothing of the ids the last one gave out.
    server_ = std::make_unique<BusNameOwner>(bus_, service, [this](const QString&, const QString&) {
        capabilities_.reset();
        posted_.clear();
    });
}

void DBusNotifier::prepare() {
    queryCapabilities();
}

void DBusNotifier::setActionHandler(std::function<void(MenuAction)> chosen) {
    chosen_ = std::move(chosen);
}

void DBusNotifier::post(const QString& title, const QString& body,
                        const std::vector<NotificationAction>& actions) {
    // Every Notify with replaces_id 0 is a new notification; the server hands out its own ids.
    const Pending notification{title, body, actions};
    if (!bus_.isConnected()) {
        serverAvailable_ = false;
        fallBack(notification);
        return;
    }
    if (capabilities_) {
        send(notification);
        return;
    }
    // Whether the body is read as markup and whether actions are shown depend on the server, so
    // the first notification waits for the capabilities (one round trip, asynchronous like the
    // rest).
    waiting_.push_back(notification);
    queryCapabilities();
}

void DBusNotifier::queryCapabilities() {
    if (querying_ || !bus_.isConnected()) {
        return;
    }
    querying_ = true;
    call(QStringLiteral("GetCapabilities"), {},
         [this](QDBusPendingCallWatcher* finished, const QString& server) {
             querying_ = false;
             const QDBusPendingReply<QStringList> reply = *finished;
             if (reply.isValid() && !server_->isCurrent(server)) {
                 // Another server took the name while we asked (or the one that answered cannot be
                 // told): its capabilities are not the current server's.
                 queryCapabilities();
                 return;
             }
             std::deque<Pending> waiting;
             waiting.swap(waiting_);
             if (reply.isValid()) {
                 capabilities_ = reply.value();
                 serverAvailable_ = true;
             } else if (meansNoServer(reply.error())) {
                 serverAvailable_ = false;
                 for (const Pending& notification : waiting) {
                     fallBack(notification);
                 }
                 return;
             }
             // A server that is there but did not answer gets the text as it is, without actions.
             for (const Pending& notification : waiting) {
                 send(notification);
             }
         });
}

void DBusNotifier::fallBack(const Pending& notification) {
    // The tray's balloon has no buttons: the text alone.
    if (fallback_) {
        fallback_(notification.title, notification.body);
    }
}

void DBusNotifier::send(const Pending& notification) {
    // Servers with body-markup read the body as a small subset of HTML: "&" or "<" in a text
    // would break it.
    const bool markup = capabilities_ && capabilities_->contains(QLatin1String("body-markup"));
    const bool withActions = capabilities_ && capabilities_->contains(QLatin1String("actions"));
    QStringList actions;
    std::vector<MenuAction> chosen;
    MenuAction onBodyClick = MenuAction::none;
    if (withActions) {
        // The keys are positions: nothing of the action's meaning goes onto the bus.
        const NotificationAction* byBody = nullptr;
        for (const NotificationAction& action : notification.actions) {
            actions << QString::number(chosen.size()) << action.label;
            chosen.push_back(action.action);
            if (action.onBodyClick && !byBody) {
                byBody = &action;
            }
        }
        if (byBody) {
            // Without a label: xfce4-notifyd draws every action with a label as a button (a
            // second 查看完整診斷 beside the first) and hides the unlabelled ones.
            actions << kDefaultAction << QString();
            onBodyClick = byBody->action;
        }
    }
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (QDir::isAbsolutePath(appIcon_)) {
        // A program run from its build folder has no icon in the theme; a file every server
        // can load. Some (GNOME Shell, xfce4-notifyd) show image-path rather than app_icon.
        hints.insert(QStringLiteral("image-path"),
                     QUrl::fromLocalFile(appIcon_).toString(QUrl::FullyEncoded));
    }
    const QString& body = notification.body;
    const QVariantList arguments{QStringLiteral("Lumapad"),
                                 uint(0),
                                 appIcon_,
                                 notification.title,
                                 markup ? body.toHtmlEscaped() : body,
                                 actions,
                                 hints,
                                 int(-1)};
    call(QStringLiteral("Notify"), arguments,
         [this, notification, onBodyClick, chosen = std::move(chosen)](
             QDBusPendingCallWatcher* finished, const QString& server) mutable {
             if (!finished->isError()) {
                 serverAvailable_ = true;
                 if (!chosen.empty()) {
                     remember(finished->reply(), server, std::move(chosen), onBodyClick);
                 }
                 return;
             }
             if (meansNoServer(finished->error())) {
                 // The server went away; another one may come with other
                 // capabilities.
                 capabilities_.reset();
                 serverAvailable_ = false;
                 fallBack(notification);
             }
         });
}

void DBusNotifier::remember(const QDBusMessage& reply, const QString& server,
                            std::vector<MenuAction> actions, MenuAction onBodyClick) {
    // A late answer of a server that has lost the name since: its notification's buttons are
    // no longer anyone's to press (the owner change has cleared the list before this answer).
    if (reply.signature() != QLatin1String("u") || !server_->isCurrent(server)) {
        return;
    }
    const uint id = reply.arguments().constFirst().toUInt();
    // A server that hands out an id twice has replaced the first notification.
    std::erase_if(posted_, [&](const Posted& p) { return p.id == id && p.server == server; });
    posted_.push_back({id, server, std::move(actions), onBodyClick});
    while (posted_.size() > kRememberedNotifications) {
        posted_.pop_front();
    }
}

void DBusNotifier::signalReceived(const QDBusMessage& message) {
    const bool invoked = message.member() == QLatin1String("ActionInvoked");
    if (message.signature() != (invoked ? QLatin1String("us") : QLatin1String("uu"))) {
        return;
    }
    // Signals do carry their sender on every Qt version.
    const QString sender = message.service();
    if (!server_->isCurrent(sender)) {
        return;
    }
    const uint id = message.arguments().at(0).toUInt();
    const auto it = std::find_if(posted_.begin(), posted_.end(),
                                 [&](const Posted& p) { return p.id == id && p.server == sender; });
    if (it == posted_.end()) {
        return;
    }
    if (!invoked) {
        posted_.erase(it);
        return;
    }
    const QString key = message.arguments().at(1).toString();
    MenuAction action = MenuAction::none;
    if (key == kDefaultAction) {
        action = it->onBodyClick;
    } else {
        for (std::size_t i = 0; i < it->actions.size(); ++i) {
            if (key == QString::number(i)) {
                action = it->actions[i];
                break;
            }
        }
    }
    if (action == MenuAction::none) {
        return;
    }
    // Once per notification: a repeated signal (or the body clicked after a button) runs
    // nothing more.
    posted_.erase(it);
    if (chosen_) {
        chosen_(action);
    }
}

void DBusNotifier::call(const QString& method, const QVariantList& arguments, Answered answered,
                        bool throughName) {
    if (!server_->known()) {
        // Until the bus has said who owns the name, who answers could not be told.
        ++unanswered_;
        server_->whenKnown([this, method, arguments, answered = std::move(answered)] {
            call(method, arguments, answered);
            --unanswered_;
        });
        return;
    }
    // Qt 6.8 gives a reply no sender (service() is empty): the server that answers is the one
    // the call is addressed to.
    const BusNameOwner::Call to = throughName ? server_->addressByName() : server_->address();
    QDBusMessage message = QDBusMessage::createMethodCall(to.destination, path, interface, method);
    message.setArguments(arguments);
    ++unanswered_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, method, arguments, to,
                      answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (to.toOwner && finished->isError() &&
                             finished->error().type() == QDBusError::ServiceUnknown) {
                             // That server has left; the bus knows who, if anyone, has the
                             // name now (counted before this call is counted off).
                             call(method, arguments, answered, true);
                         } else {
                             answered(finished, server_->answeredBy(to));
                         }
                         --unanswered_;
                     });
}

bool DBusNotifier::waitForDelivery(int timeoutMs) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    while (unanswered_ > 0 && deadline.isActive()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return unanswered_ == 0;
}

}  // namespace lumapad
