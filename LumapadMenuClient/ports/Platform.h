#pragma once

// The ports through which the core reaches the desktop and the operating system. The core never
// touches a widget, a tray, a bus or a socket itself: the desktop adapter (platform/) implements
// these for the real program and tests/fakes implements them with deterministic doubles. Each
// port's contract is written on its interface, in the header of its own.

#include <QString>
#include <memory>

#include "ports/CommandRunner.h"
#include "ports/Dialogs.h"
#include "ports/InstalledFiles.h"
#include "ports/Launcher.h"
#include "ports/LocalService.h"
#include "ports/Notifier.h"
#include "ports/PathMonitor.h"
#include "ports/PowerHolds.h"
#include "ports/PreferenceStore.h"
#include "ports/Queues.h"
#include "ports/StatusItem.h"
#include "ports/SystemInfo.h"

namespace lumapad {

// Where and in which form the program's start-at-login entry lives.
enum class LoginEntryStyle { launchdPropertyList, xdgAutostart };

// The job manager that runs the backend's per-user jobs (its local service, tunnel and desktop
// bridge), named after the same labels on every platform.
enum class UserJobManager { launchd, systemdUser };

class Platform {
  public:
    virtual ~Platform() = default;
    virtual MainQueue& mainQueue() = 0;
    virtual Clock& clock() = 0;
    virtual PreferenceStore& preferences() = 0;
    virtual StatusBar& statusBar() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual Notifier& notifier() = 0;
    virtual PowerHolds& powerHolds() = 0;
    virtual Launcher& launcher() = 0;
    virtual InstalledFiles& installedFiles() = 0;
    virtual SystemInfo& system() = 0;
    virtual CommandRunner& commandRunner() = 0;
    virtual LocalService& localService() = 0;
    // A serial queue on a thread of its own. The labels name the queues in a debugger; the
    // quality-of-service classes of the design have no counterpart on Linux, where the jobs
    // mostly wait for child processes.
    virtual std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) = 0;
    virtual std::unique_ptr<PathMonitor> makePathMonitor() = 0;
    virtual LoginEntryStyle loginEntryStyle() const = 0;
    virtual UserJobManager userJobManager() const = 0;
    // The program lives in the tray: closing its last window (a result window, the settings)
    // must not end it.
    virtual void keepRunningWithoutWindows() = 0;
};

}  // namespace lumapad
