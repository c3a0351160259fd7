#pragma once

#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/qt/QSettingsPreferenceStore.h"
#include "platform/qt/QtBundle.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtStatusBar.h"
#include "platform/qt/QtSystemInfo.h"
#include "platform/qt/QtWorkspace.h"

namespace lumapad {

// The desktop adapter: the Qt pieces it owns, and the Linux services handed to it (which must
// outlive it). Make it on the main thread after the QApplication, before the delegate.
class QtPlatform final : public Platform {
  public:
    using PathMonitorFactory = std::function<std::unique_ptr<PathMonitor>()>;
    using InstanceLauncher = QtWorkspace::InstanceLauncher;

    QtPlatform(Notifier& notifier, PowerHolds& powerHolds, PathMonitorFactory makePathMonitor,
               InstanceLauncher launchNewInstance, CommandRunner& commandRunner);
    ~QtPlatform() override;

    MainQueue& mainQueue() override { return mainQueue_; }
    Clock& clock() override { return mainQueue_; }
    PreferenceStore& preferences() override { return preferences_; }
    StatusBar& statusBar() override { return statusBar_; }
    Dialogs& dialogs() override { return dialogs_; }
    Notifier& notifier() override { return notifier_; }
    PowerHolds& powerHolds() override { return powerHolds_; }
    Workspace& workspace() override { return workspace_; }
    Bundle& bundle() override { return bundle_; }
    SystemInfo& system() override { return system_; }
    CommandRunner& commandRunner() override { return commandRunner_; }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label, QueueQoS qos) override;
    std::unique_ptr<PathMonitor> makePathMonitor() override;
    LaunchAgentStyle launchAgentStyle() const override { return LaunchAgentStyle::xdgAutostart; }
    // Linux has no dock: what remains is that closing the last window must not end the program.
    void setAccessoryActivationPolicy() override;

    // A balloon message from the tray icon, for a notifier that finds no notification server.
    // False when there is no icon in a tray. Main thread only.
    bool showTrayMessage(const QString& title, const QString& body);

  private:
    Notifier& notifier_;
    PowerHolds& powerHolds_;
    CommandRunner& commandRunner_;
    PathMonitorFactory makePathMonitor_;
    QtMainQueue mainQueue_;
    QSettingsPreferenceStore preferences_;
    QtStatusBar statusBar_;
    QtDialogs dialogs_;
    QtWorkspace workspace_;
    QtBundle bundle_;
    QtSystemInfo system_;
};

}  // namespace lumapad
