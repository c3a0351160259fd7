#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "ports/Platform.h"

namespace lumapad {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Every call
// is asynchronous; the main thread never waits for the server. Where no notification server
// exists on the bus (none running and none that the bus could start), `fallback` shows the
// text instead (the tray's own balloon message). `appIcon` is an icon theme name or the
// absolute path of an image file.
class DBusNotifier final : public Notifier {
  public:
    using Fallback = std::function<void(const QString& title, const QString& body)>;

    explicit DBusNotifier(Fallback fallback, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString appIcon = QStringLiteral("LumapadMacClient"));

    // There is no permission to ask for on this bus; this asks for the server's capabilities
    // instead, which also tells whether a server answers.
    void requestPermission() override;
    void post(const QString& identifier, const QString& title, const QString& body) override;

    // For a process about to leave: runs the event loop until every call made so far has its
    // answer, or `timeoutMs` has passed. False on time-out.
    bool waitForDelivery(int timeoutMs);

    // Whether a notification server answered the last question put to it; nothing while no
    // answer has come yet.
    std::optional<bool> serverAvailable() const { return serverAvailable_; }

  private:
    void queryCapabilities();
    void send(const QString& title, const QString& body);
    // Makes an asynchronous call; `answered` runs with its reply on the main thread.
    void call(const QDBusMessage& message, std::function<void(QDBusPendingCallWatcher*)> answered);

    Fallback fallback_;
    QDBusConnection bus_;
    QString appIcon_;
    QObject context_;  // owns the reply watchers; its destruction drops late replies
    std::optional<QStringList> capabilities_;
    std::optional<bool> serverAvailable_;
    bool querying_ = false;
    int unanswered_ = 0;
    std::deque<std::pair<QString, QString>> waiting_;  // posted before the capabilities came
};

}  // namespace lumapad
