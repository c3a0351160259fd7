#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/dbus/BusNameOwner.h"
#include "ports/Platform.h"

namespace lumapad {

// Hands the server's ActionInvoked and NotificationClosed signals on: QtDBus delivers a bus
// signal only to a slot of a QObject.
class NotificationSignals final : public QObject {
    Q_OBJECT
  public:
    explicit NotificationSignals(std::function<void(const QDBusMessage&)> received)
        : received_(std::move(received)) {}

  public Q_SLOTS:
    void received(const QDBusMessage& message) { received_(message); }

  private:
    std::function<void(const QDBusMessage&)> received_;
};

// Desktop notifications through org.freedesktop.Notifications on the session bus. Every call
// is asynchronous; the main thread never waits for the server. Where no notification server
// exists on the bus (none running and none that the bus could start), `fallback` shows the
// text instead (the tray's own balloon message). `appIcon` is an icon theme name or the
// absolute path of an image file.
//
// Actions go out only to a server that lists the "actions" capability; the fallback shows none.
// The action that a click on the notification runs goes out a second time under the key
// "default", without a label, which servers run for a click on the banner or its entry in their
// list and do not draw as a button.
// ActionInvoked is taken only for a notification this notifier posted with actions, from the
// connection that answered that Notify, once per notification: any program on the session bus
// can send the signal. Only the current owner of org.freedesktop.Notifications is heard: a
// server that has lost the name to another (one started with --replace) may still answer a
// Notify it was sent before, and send signals, and none of it counts.
class DBusNotifier final : public Notifier {
  public:
    using Fallback = std::function<void(const QString& title, const QString& body)>;

    explicit DBusNotifier(Fallback fallback, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString appIcon = applicationIconName);

    // There is no permission to ask for on this bus; this asks for the server's capabilities,
    // which also tells whether a server answers.
    void prepare() override;
    void post(const QString& title, const QString& body,
              const std::vector<NotificationAction>& actions) override;
    void setActionHandler(std::function<void(MenuAction)> chosen) override;

    // How many notifications with actions are remembered for their ActionInvoked; an older one
    // is forgotten (a server that never says NotificationClosed must not make the list grow).
    static constexpr std::size_t kRememberedNotifications = 16;

    // For a process about to leave: runs the event loop until every call made so far has its
    // answer, or `timeoutMs` has passed. False on time-out.
    bool waitForDelivery(int timeoutMs);

    // Whether a notification server answered the last question put to it; nothing while no
    // answer has come yet.
    std::optional<bool> serverAvailable() const { return serverAvailable_; }

  private:
    struct Pending {
        QString title;
        QString body;
        std::vector<NotificationAction> actions;
    };
    // A notification on a server's screen whose actions can still be chosen.
    struct Posted {
        uint id = 0;
        QString server;  // the unique bus name that answered its Notify
        std::vector<MenuAction> actions;
        MenuAction onBodyClick = MenuAction::none;  // the "default" action's
    };

    void queryCapabilities();
    void send(const Pending& notification);
    void fallBack(const Pending& notification);
    void remember(const QDBusMessage& reply, const QString& server, std::vector<MenuAction> actions,
                  MenuAction onBodyClick);
    void signalReceived(const QDBusMessage& message);
    // Makes an asynchronous call of the server's `method`, addressed to the server's unique
    // name where it is known; `answered` runs with its reply and the unique name that answered
    // (empty when that cannot be told) on the main thread.
    // A call to an owner that has left the bus meanwhile is made once more through the name.
    using Answered = std::function<void(QDBusPendingCallWatcher*, const QString& server)>;
    void call(const QString& method, const QVariantList& arguments, Answered answered,
              bool throughName = false);

    Fallback fallback_;
    QDBusConnection bus_;
    QString appIcon_;
    QObject context_;  // owns the reply watchers; its destruction drops late replies
    std::optional<QStringList> capabilities_;
    std::optional<bool> serverAvailable_;
    bool querying_ = false;
    int unanswered_ = 0;
    std::deque<Pending> waiting_;  // posted before the capabilities came
    std::deque<Posted> posted_;    // oldest first
    std::function<void(MenuAction)> chosen_;
    std::unique_ptr<NotificationSignals> signals_;
    std::unique_ptr<BusNameOwner> server_;
};

}  // namespace lumapad
