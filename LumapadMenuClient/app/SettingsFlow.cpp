// The settings dialog as a menu action: the .env's values in, a save and a reconnect out.
#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "config/SettingsWindow.h"

namespace lumapad {

void AppDelegate::showSettings() {
    // One read of the file for the five fields (and their legacy keys).
    const QString home = platform_.system().homeDirectory();
    const SettingsValues shown = settingsValuesFrom(settings.loadEnvText(), home);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const SettingsFormResult result = platform_.dialogs().runSettingsForm(
        buildSettingsForm(shown, home), [weak](MenuAction action) {
            if (auto self = weak.lock()) {
                self->perform(action);
            }
        });

    switch (result.button) {
        case saveAndRefresh: {
            // The file is read again by the save itself: what changed there while the dialog
            // was open, in fields the user left alone, is what gets written for them.
            const auto [ok, message] =
                settings.saveEnvValues([&](const std::optional<QString>& now) {
                    return settingsToSave(shown, result.fieldTexts, settingsValuesFrom(now, home));
                });
            if (ok) {
                reconnectServices(true, QCoreApplication::translate("SettingsWindow",
                                                                    "設定已保存並開始重新檢查"));
            } else {
                showResultWindow(QCoreApplication::translate("SettingsWindow", "設定保存失敗"),
                                 message, true);
            }
            return;
        }
        case openEnv:
            platform_.launcher().open(settings.envPath());
            return;
        default:
            return;
    }
}

}  // namespace lumapad
