#pragma once

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/ConnectionLampState.h"
#include "app/Preferences.h"
#include "base/Guarded.h"
#include "config/EnvKeys.h"
#include "config/EnvStore.h"
#include "feedback/CodexApp.h"
#include "monitor/ConnectionNotice.h"
#include "ports/Image.h"
#include "ports/Menu.h"
#include "ports/Platform.h"

namespace lumapad {

// The one long-lived object of the program: it owns every field and every operation is one of
// its members. Its member functions are defined in the folder of the subsystem they belong to
// (monitor/StatusRefresh.cpp defines refreshStatus, and so on).
//
// Threads: every field is read and written on the main thread only, except
// lastPathDescription, which the path monitor's handler replaces on monitorQueue under its lock.
// Work sent to workerQueue never touches the delegate; it carries values there and hands its
// result back to the main queue, where a weak reference finds the delegate (or not).
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
  public:
    // The status button's title: the program's name, in the tooltip before the lamp.
    static inline const QString buttonTitle = QStringLiteral("Lumapad");

    struct DefaultsKey {
        static inline const QString autoConnectEnabled = QStringLiteral("autoConnectEnabled");
        static inline const QString keepAwakeEnabled = QStringLiteral("keepAwakeEnabled");
        static inline const QString connectionMode = QStringLiteral("connectionMode");
        static inline const QString connectionNoticesEnabled =
            QStringLiteral("connectionNoticesEnabled");
        // The last folder that held a backend, absolute: where an installed program started
        // without LUMAPAD_REPO_PATH finds it again.
        static inline const QString rememberedRepoPath = QStringLiteral("rememberedRepoPath");
    };

    explicit AppDelegate(Platform& platform);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Application callbacks.
    void applicationDidFinishLaunching();
    // Runs once, on every way out (quit, restart, signals, logout); later calls do nothing.
    void applicationWillTerminate();

    // Action entry points.
    void refreshNow();
    void stopConnection();
    void showStatus();
    void showCodexRuntimeStatus();
    void showPairingQR();
    void openProjectFolder();
    void openCodexApp();
    void showChatGPTRemoteGuide();
    void showSettings();
    void toggleLaunchAtLogin();
    void toggleAutoConnect();
    void toggleKeepAwake();
    void toggleConnectionMode();
    void toggleConnectionNotices();
    // Asks for the backend's folder, checks it and, when it holds a backend, works with it from
    // now on (and at the next start and login).
    void chooseRepoFolder();
    void quit();
    void restartMenuClient();
    // Routes a menu item or form button to its action.
    void perform(MenuAction action);

    // Repository folder.
    static RepoPathChoice resolveRepoPath(const SystemInfo& system, const Bundle& bundle,
                                          const PreferenceStore& preferences);
    // Stores repoPath as the remembered folder when it holds a backend.
    void rememberRepoPath();
    // Works with the backend in `folder` (absolute, checked) from now on: remembered, carried
    // by the start-at-login entry when there is one, and checked at once.
    void useRepoFolder(const QString& folder);

    // Preferences.
    bool isAutoConnectEnabled() const;
    bool isKeepAwakeEnabled() const;
    bool isOfficialConnectionMode() const;
    bool isConnectionNoticesEnabled() const;
    void setAutoConnectEnabled(bool enabled);
    void setKeepAwakeEnabled(bool enabled);
    void setOfficialConnectionMode(bool official);
    void setConnectionNoticesEnabled(bool enabled);

    // Lamp and status button.
    void configureStatusItem();
    void updateButton(ConnectionLampState state, const QString& title);
    std::optional<Image> loadMenuBarLogo(ConnectionLampState state);
    std::optional<Image> baseMenuBarLogo() const;
    static std::optional<Image> makeGrayscaleImage(const Image& image);

    // Status menu. `pendingCount` stays for the design's signature; every caller passes 0.
    void rebuildMenu(const QString& statusText, ConnectionLampState state, int pendingCount);
    // The lamp in both places: the button (with its constant title), then the menu.
    void showLamp(const QString& statusText, ConnectionLampState state);
    QString connectionModeLabel() const;

    // Shell commands.
    CommandResult runShellCommand(const QString& command, double timeout = 12.0,
                                  const ExtraEnvironment& extraEnvironment = {});
    // "cd <repo> && source .venv/bin/activate && <client subcommand>".
    QString backendCommandLine(const QString& subcommand) const;

    // Status refresh and runtime diagnostics.
    void startPeriodicRefresh();
    void refreshStatus(bool triggerNotification);
    void presentAutoConnectDisabledState();
    // A status check's completion for `checkedFolder`, when the folder has changed since it
    // started: starts the check of the current folder and answers true (the reading is dropped).
    bool checkAgainIfTheFolderChanged(const QString& checkedFolder);
    // The runtime rows from a status output; the Codex App's row says what this desktop has
    // (`codexApp`, from findCodexApp) rather than what the backend printed about it, so that it
    // agrees with 打開 Codex App. The rows' readings are new again.
    void updateCodexRuntimeSummaries(const QString& output,
                                     const std::optional<CodexApp>& codexApp);
    // Every row "not checked yet".
    void resetRuntimeSummaries();
    // After a stop: the backend's readings are shown as being from before it.
    void markRuntimeReadingsOld();
    // Tells the user once when the backend goes down and once when it is back, from the lamp of
    // each finished refresh.
    void noteConnectionReading(ConnectionLampState lamp, const QString& statusText);

    // Live session snapshot.
    void refreshLiveSessionSnapshot(std::function<void()> completion);

    // Reconnect, network, stop.
    void reconnectServices(bool showWindow,
                           const QString& title = QCoreApplication::translate("Reconnect",
                                                                              "刷新連線"),
                           const std::optional<QString>& extraContent = std::nullopt);
    void startMonitoringNetwork();
    QString backendServiceStopCommand() const;
    void stopBackendServicesSynchronously();

    // Keep-awake.
    void ensureSleepAssertion();
    void releaseSleepAssertion();
    void syncSleepAssertionWithSettings();

    // Launch at login.
    QString userLaunchAgentPath(const QString& label) const;
    QString userLaunchAgentPath() const;
    QString legacyUserLaunchAgentPath() const;
    bool isLaunchAtLoginEnabled() const;
    QString currentExecutablePath() const;
    QString currentAppBundlePath() const;
    std::pair<bool, QString> setLaunchAtLoginEnabled(bool enabled);
    // Rewrites a start-at-login entry that an older version wrote, silently.
    void renewOlderLaunchAtLoginEntry();

    // .env store.
    std::optional<QString> loadEnvValue(const QString& key) const;
    // The key's value, else its legacy key's.
    std::optional<QString> loadEnvValue(const EnvKey& key) const;
    // The whole text, for a reader of several keys (one read of the file).
    std::optional<QString> loadEnvText() const;
    std::pair<bool, QString> saveEnvValues(const std::map<QString, QString>& values);
    // The values chosen from the file as the save reads it.
    std::pair<bool, QString> saveEnvValues(const EnvValuesFor& valuesFor);

    // Pairing.
    std::optional<QString> makePairingURL() const;
    static std::optional<Image> makeQRCodeImage(const QString& text, double size = 260.0);

    // Feedback.
    void requestNotificationPermission();
    void showNotification(const QString& title, const QString& body,
                          const std::vector<NotificationAction>& actions = {});
    void showResultWindow(const QString& title, const QString& content, bool isError);

  private:
    AppDelegate(Platform& platform, RepoPathChoice repo);

    Platform& platform_;
    bool terminated_ = false;

  public:
    // Fields, in declaration order.
    std::unique_ptr<StatusItem> statusItem;
    const std::unique_ptr<PathMonitor> pathMonitor;
    const std::unique_ptr<WorkQueue> monitorQueue;
    // Set at construction; changed only when the user chooses another folder.
    QString repoPath;
    RepoPathSource repoPathSource;
    const QString launchAgentLabel;
    const QString legacyLaunchAgentLabel;
    Guarded<QString> lastPathDescription;
    QString currentProjectTitle;
    QString currentThreadName;
    QString codexVersionSummary;
    QString codexRemoteControlSummary;
    QString codexAppSummary;
    QString chatGPTRemoteSummary;
    // The details the four rows are made of (none: not checked), and whether they are from
    // before a stop.
    std::array<std::optional<QString>, 4> runtimeDetails;
    bool runtimeReadingsOld = false;
    std::optional<Image> cachedConnectedLogo;
    std::optional<Image> cachedDisconnectedLogo;
    const std::unique_ptr<WorkQueue> workerQueue;
    bool reconnectInProgress = false;
    bool statusRefreshInProgress = false;
    bool liveSessionRefreshInProgress = false;
    std::optional<double> lastLiveSessionRefreshAt;
    std::shared_ptr<RepeatingTimer> refreshTimer;
    std::uint32_t displaySleepAssertionID = 0;
    std::uint32_t systemSleepAssertionID = 0;
    bool sleepAssertionActive = false;
    // The folder holds no backend, or its client is missing: the menu offers to choose one.
    bool backendMissing = false;
    // What the menu's status line shows now, so a switch that changes only a check mark can
    // redraw the menu as it is.
    QString shownStatusText;
    ConnectionLampState shownLampState = ConnectionLampState::warning;
    ConnectionWatch connectionWatch = ConnectionWatch::unarmed;

  private:
    // Runs `body` on the main queue with the delegate, if it still exists then and has not
    // terminated.
    void composeRuntimeSummaries();
    void onMain(std::function<void(AppDelegate&)> body);
    void onMainAfter(double seconds, std::function<void(AppDelegate&)> body);
    // Runs `command` on workerQueue, reads its result there with `read`, and hands what that
    // gives to `completion` on the main queue (no completion: the result is dropped). The job
    // carries values only; it never touches the delegate, which may be gone when the command
    // ends.
    template <typename Value>
    void runOnWorker(const QString& command, double timeout,
                     std::function<Value(const CommandResult&)> read,
                     std::function<void(AppDelegate&, const Value&)> completion,
                     const ExtraEnvironment& extraEnvironment = {});
    using CommandCompletion = std::function<void(AppDelegate&, const CommandResult&)>;
    void runOnWorker(const QString& command, double timeout, CommandCompletion completion,
                     const ExtraEnvironment& extraEnvironment = {});
};

template <typename Value>
void AppDelegate::runOnWorker(const QString& command, double timeout,
                              std::function<Value(const CommandResult&)> read,
                              std::function<void(AppDelegate&, const Value&)> completion,
                              const ExtraEnvironment& extraEnvironment) {
    CommandRunner& runner = platform_.commandRunner();
    MainQueue& main = platform_.mainQueue();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    workerQueue->async([&runner, &main, weak, command, timeout, extraEnvironment,
                        read = std::move(read), completion = std::move(completion)] {
        const CommandResult result = runner.run(command, timeout, extraEnvironment);
        if (!completion) {
            return;
        }
        Value value = read(result);
        main.async([weak, value = std::move(value), completion] {
            if (auto self = weak.lock(); self && !self->terminated_) {
                completion(*self, value);
            }
        });
    });
}

}  // namespace lumapad
