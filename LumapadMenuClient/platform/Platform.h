#pragma once

// The ports through which the core reaches the desktop and the operating system. The core never
// touches a widget, a tray, a bus or a socket itself; the desktop adapter (platform/qt,
// platform/linux) implements these for the real program and tests/fakes implements them with
// deterministic doubles.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/Menu.h"
#include "base/Image.h"
#include "config/SettingsForm.h"
#include "feedback/Alert.h"
#include "pairing/PairingWindow.h"

namespace lumapad {

using Task = std::function<void()>;

// A serial queue: tasks run one at a time, in the order they were added.
class WorkQueue {
  public:
    virtual ~WorkQueue() = default;
    virtual QString label() const = 0;
    // Thread-safe. Returns at once.
    virtual void async(Task task) = 0;
};

enum class QueueQoS { unspecified, userInitiated };

class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    // Stops the timer for good; a tick already queued does not run afterwards.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main thread's queue: where every field, window and menu is touched.
class MainQueue {
  public:
    virtual ~MainQueue() = default;
    // Thread-safe: runs `task` on the main thread after the tasks already queued.
    virtual void async(Task task) = 0;
    // Thread-safe: runs `task` on the main thread once `seconds` have passed.
    virtual void asyncAfter(double seconds, Task task) = 0;
    // Main thread only. The first tick comes one interval after the start. Ticks also fire while
    // a menu is open or a modal window runs.
    virtual std::shared_ptr<RepeatingTimer> scheduleRepeatingTimer(double interval, Task tick) = 0;
    // Quits through the normal termination path (the delegate's termination sequence runs).
    virtual void terminate() = 0;
};

// Seconds on a monotonic scale, for spacing rules and deadlines.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// A stored preference: a Boolean, a number or a text.
using PreferenceValue = std::variant<bool, double, QString>;

class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<PreferenceValue> objectForKey(const QString& key) const = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setText(const QString& key, const QString& value) = 0;
};

// The program's one icon in the tray (menu bar).
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    // False when the item has no button to draw (the redraw is then skipped).
    virtual bool hasButton() const = 0;
    virtual void setTitle(const QString& title) = 0;
    // Image only, no text beside it. No image shows an empty square.
    virtual void setImage(const std::optional<Image>& image) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    virtual void setAccessibilityLabel(const QString& text) = 0;
    // Replaces what the menu shows; an open menu is updated in place.
    virtual void setMenu(const Menu& menu) = 0;
    // Whether a tray host currently shows the item (false on a desktop without a tray).
    virtual bool isHostAvailable() const = 0;
};

class StatusBar {
  public:
    virtual ~StatusBar() = default;
    // A square item; `onAction` receives every menu item the user chooses, on the main thread.
    virtual std::unique_ptr<StatusItem> makeStatusItem(
        std::function<void(MenuAction)> onAction) = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Runs a modal alert; returns the index of the button pressed (-1 when closed otherwise).
    // Timers and main-queue tasks keep running while it is open.
    virtual int runAlert(const AlertSpec& spec) = 0;
    // Runs the settings dialog modally. A form button calls `onAction` without closing it.
    virtual SettingsFormResult runSettingsForm(const SettingsForm& form,
                                               std::function<void(MenuAction)> onAction) = 0;
    // Runs the pairing window modally.
    virtual void runPairingWindow(const PairingWindowSpec& spec) = 0;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Fire and forget; the answer is not awaited.
    virtual void requestPermission() = 0;
    // Immediate, never blocks, never reports failure. Each identifier is a new notification.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;
};

// Holds against idle sleep. Types: "NoDisplaySleepAssertion", "PreventUserIdleSystemSleep".
struct PowerHoldResult {
    int status = -1;  // 0 for success
    std::uint32_t id = 0;
};

class PowerHolds {
  public:
    virtual ~PowerHolds() = default;
    // Bounded in time even when the service is slow.
    virtual PowerHoldResult create(const QString& type, int level, const QString& name) = 0;
    virtual void release(std::uint32_t id) = 0;
};

// What one network path update tells.
struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::unsatisfied;
    bool usesWifi = false;
    bool usesWiredEthernet = false;
    bool usesCellular = false;
    bool operator==(const NetworkPath&) const = default;
};

class PathMonitor {
  public:
    virtual ~PathMonitor() = default;
    virtual void setUpdateHandler(std::function<void(const NetworkPath&)> handler) = 0;
    // Delivers one update at once, then one per change, in order, on `queue`.
    virtual void start(WorkQueue& queue) = 0;
    virtual void cancel() = 0;
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    // Opens a file or folder with its default application. Never blocks; failures are silent.
    virtual void open(const QString& path) = 0;
    // Starts a new instance of the program, detached. Returns the error text on failure.
    virtual std::optional<QString> launchNewInstance(const QString& bundlePath,
                                                     const QString& executablePath) = 0;
};

class Bundle {
  public:
    virtual ~Bundle() = default;
    virtual QString bundlePath() const = 0;
    virtual std::optional<QString> executablePath() const = 0;
    virtual std::optional<QString> pathForResource(const QString& name,
                                                   const QString& extension) const = 0;
    // The platform's named-image lookup (the icon theme on Linux).
    virtual std::optional<Image> imageNamed(const QString& name) const = 0;
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    virtual std::optional<QString> environmentValue(const QString& name) const = 0;
    virtual QString currentDirectory() const = 0;
    virtual QString homeDirectory() const = 0;
    virtual unsigned userId() const = 0;  // the real user id, getuid()
};

struct CommandResult {
    bool ok = false;
    QString output;  // never empty
    bool operator==(const CommandResult&) const = default;
};

// Variables added to one child's environment, for values that must not stand on a command line.
using ExtraEnvironment = std::vector<std::pair<QString, QString>>;

class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    // Runs `command` with /bin/bash -lc and blocks the calling thread until it ends or `timeout`
    // seconds have passed. Thread-safe.
    virtual CommandResult run(const QString& command, double timeout,
                              const ExtraEnvironment& extraEnvironment = {}) = 0;
};

// Where and in which form the program's start-at-login entry lives.
enum class LaunchAgentStyle { launchdPropertyList, xdgAutostart };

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
    virtual Workspace& workspace() = 0;
    virtual Bundle& bundle() = 0;
    virtual SystemInfo& system() = 0;
    virtual CommandRunner& commandRunner() = 0;
    virtual std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label, QueueQoS qos) = 0;
    virtual std::unique_ptr<PathMonitor> makePathMonitor() = 0;
    virtual LaunchAgentStyle launchAgentStyle() const = 0;
    // No dock icon or application menu: the program lives in the tray only.
    virtual void setAccessoryActivationPolicy() = 0;
};

}  // namespace lumapad
