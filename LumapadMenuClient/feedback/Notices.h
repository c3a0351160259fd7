#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "feedback/ConnectionLampState.h"
#include "feedback/ConnectionNotice.h"
#include "ports/Dialogs.h"
#include "ports/Notifier.h"

namespace lumapad {

// What the program tells the user: result windows, notifications, and the one notice when the
// backend goes down and the one when it is back. Main thread only.
class Notices {
  public:
    Notices(Dialogs& dialogs, Notifier& notifier);

    // Gets the notifier ready; an action chosen on a notification goes to `chosen`.
    void prepare(std::function<void(MenuAction)> chosen);
    void showNotification(const QString& title, const QString& body,
                          const std::vector<NotificationAction>& actions = {});
    void showResultWindow(const QString& title, const QString& content, bool isError);

    // The lamp of a finished refresh. `watching`: automatic connection and these notices are
    // both on; otherwise a red lamp is what the user asked for, and nothing is told.
    void noteConnectionReading(ConnectionLampState lamp, const QString& statusText, bool watching);
    // From now on a red lamp is nothing new until the next green one.
    void disarm() { watch_ = ConnectionWatch::unarmed; }

  private:
    Dialogs& dialogs_;
    Notifier& notifier_;
    ConnectionWatch watch_ = ConnectionWatch::unarmed;
};

}  // namespace lumapad
