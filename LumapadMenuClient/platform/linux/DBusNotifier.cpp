#include "platform/linux/DBusNotifier.h"

#include <QDBusPendingReply>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace lumapad {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A server that takes a call and never answers must not leave it counted as out for the bus's
// default 25 s.
constexpr int kCallTimeoutMs = 5000;

// The bus itself answers ServiceUnknown when the name has no owner and no activation file;
// a Spawn error means the bus tried to start a server and could not.
bool meansNoServer(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

}  // namespace

DBusNotifier::DBusNotifier(Fallback fallback, QDBusConnection bus, QString appIcon)
    : fallback_(std::move(fallback)), bus_(std::move(bus)), appIcon_(std::move(appIcon)) {}

void DBusNotifier::requestPermission() {
    queryCapabilities();
}

void DBusNotifier::post(const QString& identifier, const QString& title, const QString& body) {
    // Every Notify with replaces_id 0 is a new notification, which is what a fresh identifier
    // asks for; the server hands out its own ids.
    Q_UNUSED(identifier);
    if (!bus_.isConnected()) {
        serverAvailable_ = false;
        if (fallback_) {
            fallback_(title, body);
        }
        return;
    }
    if (capabilities_) {
        send(title, body);
        return;
    }
    // Whether the body is read as markup depends on the server, so the first notification
    // waits for the capabilities (one round trip, asynchronous like the rest).
    waiting_.emplace_back(title, body);
    queryCapabilities();
}

void DBusNotifier::queryCapabilities() {
    if (querying_ || !bus_.isConnected()) {
        return;
    }
    querying_ = true;
    const QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    call(message, [this](QDBusPendingCallWatcher* finished) {
        querying_ = false;
        const QDBusPendingReply<QStringList> reply = *finished;
        std::deque<std::pair<QString, QString>> waiting;
        waiting.swap(waiting_);
        if (reply.isValid()) {
            capabilities_ = reply.value();
            serverAvailable_ = true;
        } else if (meansNoServer(reply.error())) {
            serverAvailable_ = false;
            for (const auto& [title, body] : waiting) {
                if (fallback_) {
                    fallback_(title, body);
                }
            }
            return;
        }
        // A server that is there but did not answer gets the text as it is.
        for (const auto& [title, body] : waiting) {
            send(title, body);
        }
    });
}

void DBusNotifier::send(const QString& title, const QString& body) {
    // Servers with body-markup read the body as a small subset of HTML: "&" or "<" in a text
    // would break it.
    const bool markup = capabilities_ && capabilities_->contains(QLatin1String("body-markup"));
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (QDir::isAbsolutePath(appIcon_)) {
        // A program run from its build folder has no icon in the theme; a file every server
        // can load. Some (GNOME Shell, xfce4-notifyd) show image-path rather than app_icon.
        hints.insert(QStringLiteral("image-path"),
                     QUrl::fromLocalFile(appIcon_).toString(QUrl::FullyEncoded));
    }
    message << QStringLiteral("Lumapad") << uint(0) << appIcon_ << title
            << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << int(-1);
    call(message, [this, title, body](QDBusPendingCallWatcher* finished) {
        if (!finished->isError()) {
            serverAvailable_ = true;
            return;
        }
        if (meansNoServer(finished->error())) {
            // The server went away; another one may come with other
            // capabilities.
            capabilities_.reset();
            serverAvailable_ = false;
            if (fallback_) {
                fallback_(title, body);
            }
        }
    });
}

void DBusNotifier::call(const QDBusMessage& message,
                        std::function<void(QDBusPendingCallWatcher*)> answered) {
    ++unanswered_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         --unanswered_;
                         answered(finished);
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
