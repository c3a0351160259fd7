#include <QUuid>

#include "app/AppDelegate.h"
#include "feedback/ResultText.h"

namespace lumapad {

void AppDelegate::requestNotificationPermission() {
    platform_.notifier().requestPermission();
}

void AppDelegate::showNotification(const QString& title, const QString& body) {
    // A fresh identifier each time: no notification replaces an earlier one.
    platform_.notifier().post(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title,
                              body);
}

void AppDelegate::showResultWindow(const QString& title, const QString& content, bool isError) {
    AlertSpec alert;
    alert.messageText = title;
    alert.informativeText = resultWindowText(content);
    alert.style = isError ? AlertStyle::warning : AlertStyle::informational;
    alert.buttons = {QStringLiteral("好")};
    platform_.dialogs().runAlert(alert);
}

}  // namespace lumapad
