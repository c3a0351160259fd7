#include "feedback/Notices.h"

#include <QCoreApplication>

#include "feedback/ResultText.h"

namespace lumapad {

Notices::Notices(Dialogs& dialogs, Notifier& notifier) : dialogs_(dialogs), notifier_(notifier) {}

void Notices::prepare(std::function<void(MenuAction)> chosen) {
    notifier_.setActionHandler(std::move(chosen));
    notifier_.prepare();
}

void Notices::showNotification(const QString& title, const QString& body,
                               const std::vector<NotificationAction>& actions) {
    notifier_.post(title, body, actions);
}

void Notices::showResultWindow(const QString& title, const QString& content, bool isError) {
    AlertSpec alert;
    alert.headline = title;
    alert.body = resultWindowText(content);
    alert.style = isError ? AlertStyle::warning : AlertStyle::informational;
    alert.buttons = {QCoreApplication::translate("Feedback", "好")};
    dialogs_.runAlert(alert);
}

void Notices::noteConnectionReading(ConnectionLampState lamp, const QString& statusText,
                                    bool watching) {
    // With automatic connection off (also after a manual stop) a red lamp is what the user
    // asked for, and a refresh still finishing from before the switch must not report it.
    if (!watching) {
        watch_ = ConnectionWatch::unarmed;
        return;
    }
    const ConnectionWatchStep step = watchConnection(watch_, lamp);
    watch_ = step.watch;
    const QString body = statusLine(lamp, statusText);
    if (step.notice == ConnectionNotice::lost) {
        showNotification(QCoreApplication::translate("ConnectionNotice", "Lumapad 連線異常"), body,
                         {{QCoreApplication::translate("ConnectionNotice", "查看完整診斷"),
                           MenuAction::showStatus, true}});
    } else if (step.notice == ConnectionNotice::restored) {
        showNotification(QCoreApplication::translate("ConnectionNotice", "Lumapad 恢復連線"), body);
    }
}

}  // namespace lumapad
