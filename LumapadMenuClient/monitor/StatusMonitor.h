#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "config/BackendJobs.h"
#include "config/Settings.h"
#include "feedback/CodexApp.h"
#include "feedback/ConnectionLampState.h"
#include "feedback/Notices.h"
#include "ports/LocalService.h"
#include "ports/Queues.h"
#include "ports/SystemInfo.h"

namespace lumapad {

// What the program knows of the backend: the periodic status check and its lamp, the runtime
// rows read from the status output, and the live session (project and thread) asked of the
// local service. Main thread only; the checks run through BackendJobs.
class StatusMonitor {
  public:
    // What the monitor asks of the rest of the program, wired by its owner.
    struct Hooks {
        // The lamp in the button and the menu, or the menu alone.
        std::function<void(const QString& statusText, ConnectionLampState state)> showLamp;
        std::function<void(const QString& statusText, ConnectionLampState state)> rebuildMenu;
        // Keep-awake follows the backend: held while it answers (and the switches say so), given
        // back while it fails or is off.
        std::function<void(bool backendUp)> keepAwakeFollows;
    };

    struct Services {
        BackendJobs& jobs;
        CommandRunner& runner;
        MainQueue& main;
        LocalService& localService;
        const Clock& clock;
        const SystemInfo& system;
    };

    StatusMonitor(Services services, Settings& settings, Notices& notices, Hooks hooks);
    ~StatusMonitor();
    StatusMonitor(const StatusMonitor&) = delete;
    StatusMonitor& operator=(const StatusMonitor&) = delete;

    // The check every 20 seconds (none while a reconnect runs).
    void startPeriodicRefresh();
    void stopPeriodicRefresh();
    void refreshStatus(bool triggerNotification);
    void presentAutoConnectDisabledState();
    // The status output in a result window, or the runtime rows alone, refreshed.
    void showStatus();
    void showCodexRuntimeStatus();

    // The runtime rows from a status output; the Codex App's row says what this desktop has
    // (`codexApp`, from findCodexApp) rather than what the backend printed about it, so that it
    // agrees with 打開 Codex App. The rows' readings are new again.
    void updateCodexRuntimeSummaries(const QString& output,
                                     const std::optional<CodexApp>& codexApp);
    // Every row "not checked yet".
    void resetRuntimeSummaries();
    // After a stop: the backend's readings are shown as being from before it.
    void markRuntimeReadingsOld();
    // Nothing read from the backend stays: runtimes, project, thread, and the wait before the
    // next live session request (another folder was chosen).
    void forgetBackendReadings();

    // Live session snapshot.
    void refreshLiveSessionSnapshot(std::function<void()> completion);

    // The readings, for the menu and the tooltip.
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
    bool reconnectInProgress = false;
    bool statusRefreshInProgress = false;
    bool liveSessionRefreshInProgress = false;
    std::optional<double> lastLiveSessionRefreshAt;
    // The folder holds no backend, or its client is missing: the menu offers to choose one.
    bool backendMissing = false;

  private:
    // A status check's completion for `checkedFolder`, when the folder has changed since it
    // started: starts the check of the current folder and answers true (the reading is dropped).
    bool checkAgainIfTheFolderChanged(const QString& checkedFolder);
    void composeRuntimeSummaries();

    Services services_;
    Settings& settings_;
    Notices& notices_;
    Hooks hooks_;
    std::shared_ptr<RepeatingTimer> refreshTimer_;
};

}  // namespace lumapad
