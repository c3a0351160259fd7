#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "feedback/ResultText.h"

namespace lumapad {

void AppDelegate::requestNotificationPermission() {
    // An action chosen on a notification is a menu action like any other. It goes through the
    // main queue rather than running inside the notifier's delivery: the action may open a modal
    // window, and after termination it must not run at all.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.notifier().setActionHandler([weak](MenuAction action) {
        if (auto self = weak.lock()) {
            self->onMain([action](AppDelegate& delegate) { delegate.perform(action); });
        }
    });
    platform_.notifier().prepare();
}

void AppDelegate::showNotification(const QString& title, const QString& body,
                                   const std::vector<NotificationAction>& actions) {
    platform_.notifier().post(title, body, actions);
}

void AppDelegate::showResultWindow(const QString& title, const QString& content, bool isError) {
    AlertSpec alert;
    alert.messageText = title;
    alert.informativeText = resultWindowText(content);
    alert.style = isError ? AlertStyle::warning : AlertStyle::informational;
    alert.buttons = {QCoreApplication::translate("Feedback", "好")};
    platform_.dialogs().runAlert(alert);
}

}  // namespace lumapad
