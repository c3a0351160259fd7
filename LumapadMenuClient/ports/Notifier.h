#pragma once

// Desktop notifications.

#include <QString>
#include <functional>
#include <vector>

#include "ports/Menu.h"

namespace lumapad {

// A button on a notification: its label, and the delegate's action it runs. At most one of a
// notification's buttons is also what a click on the notification itself runs: a server may
// show no buttons at all, or only while the pointer is over the banner.
struct NotificationAction {
    QString label;
    MenuAction action = MenuAction::none;
    bool onBodyClick = false;
    bool operator==(const NotificationAction&) const = default;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Gets ready for the first post: asks the desktop what its notifications can show (and, on a
    // desktop that asks the user, for leave to post). Fire and forget; the answer is not awaited.
    virtual void prepare() = 0;
    // Immediate, never blocks, never reports failure. Every post is a new notification; none
    // replaces an earlier one. The actions are shown where the desktop can show them and dropped
    // where it cannot.
    virtual void post(const QString& title, const QString& body,
                      const std::vector<NotificationAction>& actions) = 0;
    // `chosen` runs on the main thread, once for each action the user chooses on a notification
    // this notifier posted (at most once per notification).
    virtual void setActionHandler(std::function<void(MenuAction)> chosen) = 0;
};

}  // namespace lumapad
