#pragma once

#include <functional>
#include <memory>

#include "platform/linux/desktop/DBusNotifier.h"
#include "platform/linux/desktop/DBusPowerHolds.h"
#include "platform/linux/desktop/DesktopColorScheme.h"
#include "platform/linux/network/LoopbackHttpClient.h"
#include "platform/linux/session/QuitSignals.h"
#include "platform/linux/session/SingleInstance.h"
#include "platform/linux/tray/LinuxStatusBar.h"
#include "platform/qt/QSettingsPreferenceStore.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtInstalledFiles.h"
#include "platform/qt/QtLauncher.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtSystemInfo.h"
#include "ports/Platform.h"
#include "process/ShellRunner.h"

namespace lumapad {

// The Linux desktop the program runs on, and the one place where its parts are put together:
// Qt Widgets for menus, windows and the XEmbed tray; D-Bus for the StatusNotifierItem tray,
// notifications (the tray's balloon when no notification server exists) and keep-awake holds;
// netlink for the network path; a plain socket for the local service, checked against the
// kernel's socket tables; the single-instance lock with its restart hand-over; the quit signals.
// Make it on the main thread, after the QApplication and before the delegate; it outlives the
// delegate.
class LinuxDesktop final : public Platform {
  public:
    LinuxDesktop();
    ~LinuxDesktop() override;
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    MainQueue& mainQueue() override { return mainQueue_; }
    Clock& clock() override { return mainQueue_; }
    PreferenceStore& preferences() override { return preferences_; }
    StatusBar& statusBar() override { return statusBar_; }
    Dialogs& dialogs() override { return dialogs_; }
    Notifier& notifier() override { return notifier_; }
    PowerHolds& powerHolds() override { return powerHolds_; }
    Launcher& launcher() override { return launcher_; }
    InstalledFiles& installedFiles() override { return files_; }
    SystemInfo& system() override { return system_; }
    CommandRunner& commandRunner() override { return runner_; }
    LocalService& localService() override { return localService_; }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) override;
    std::unique_ptr<PathMonitor> makePathMonitor() override;
    LoginEntryStyle loginEntryStyle() const override { return LoginEntryStyle::xdgAutostart; }
    UserJobManager userJobManager() const override { return UserJobManager::systemdUser; }
    // Linux has no dock: what remains is that closing the last window must not end the program.
    void keepRunningWithoutWindows() override;

    // One instance per user. Nothing when this process goes on; otherwise the exit status it
    // should leave with, the user having been told why: 0 when another instance runs, 1 when no
    // lock can be taken (a folder on the way belongs to another user or is a link, the file
    // cannot be made, the home folder's file system has no locks), told with what to do about
    // it, in a window when no notification server answers. A
    // successor started by a restart waits here for its predecessor's termination first.
    std::optional<int> claimSingleInstance();

    // `terminate` runs when the program quits by any route that ends the event loop: the quit
    // and restart actions, SIGTERM, SIGINT and SIGHUP.
    void onTermination(std::function<void()> terminate);
    // The last step before the process leaves, once the delegate is gone: a successor (a
    // restart's, or one the user starts) may take over only when nothing of this instance is
    // left running, not as soon as the termination sequence returns.
    void releaseSingleInstance();

  private:
    std::optional<QString> launchSuccessor(const QString& executablePath);
    // Tells the user why no lock could be taken and what to do: stderr, and a notification or,
    // where no notification server takes it, a window.
    void refuseStart();

    // In the order they are made: each part only uses those above it.
    QtMainQueue mainQueue_;
    // Our own menus and windows in the desktop's colours.
    DesktopColorScheme colorScheme_;
    QSettingsPreferenceStore preferences_;
    LinuxStatusBar statusBar_;
    DBusNotifier notifier_;
    DBusPowerHolds powerHolds_;
    QtDialogs dialogs_;
    QtLauncher launcher_;
    QtInstalledFiles files_;
    QtSystemInfo system_;
    ShellRunner runner_;
    LoopbackHttpClient localService_;
    SingleInstance instance_;
    QuitSignals quitSignals_;
};

}  // namespace lumapad
