#include "app/AppDelegate.h"

#include <QCoreApplication>

#include "config/BackendClient.h"
#include "control/NetworkReaction.h"
#include "monitor/LiveSession.h"

namespace lumapad {

AppDelegate::AppDelegate(Platform& platform)
    : AppDelegate(platform, Settings::resolveRepoPath(platform.system(), platform.installedFiles(),
                                                      platform.preferences())) {}

AppDelegate::AppDelegate(Platform& platform, RepoPathChoice repo)
    : platform_(platform),
      settings(platform.preferences(), platform.system(), std::move(repo)),
      notices(platform.dialogs(), platform.notifier()),
      keepAwake(platform.powerHolds(), settings),
      launchAtLogin(platform.system(), platform.installedFiles(), platform.loginEntryStyle(),
                    settings),
      pairing(settings, platform.dialogs(), notices),
      jobs(platform.commandRunner(), platform.mainQueue(),
           platform.makeSerialQueue(QStringLiteral("lumapad.menu.worker"))),
      monitor({jobs, platform.commandRunner(), platform.mainQueue(), platform.localService(),
               platform.clock(), platform.system()},
              settings, notices,
              {[this](const QString& text, ConnectionLampState state) { showLamp(text, state); },
               [this](const QString& text, ConnectionLampState state) { rebuildMenu(text, state); },
               [this](bool backendUp) {
                   if (backendUp) {
                       keepAwake.syncWithSettings();
                   } else {
                       keepAwake.release();
                   }
               }}),
      connection(
          {jobs, platform.commandRunner(), platform.system(), platform.userJobManager(),
           platform.makePathMonitor(),
           platform.makeSerialQueue(QStringLiteral("lumapad.menu.monitor"))},
          settings, notices, keepAwake, monitor,
          [this](const QString& text, ConnectionLampState state) { showLamp(text, state); }) {}

AppDelegate::~AppDelegate() {
    // The fields go in reverse order, so the worker and monitor queues are joined before the
    // monitor and the tray item. The monitor stops first: its queue must not go while it can
    // still post to it. A job finishing on the worker meanwhile finds no delegate behind its
    // weak reference (the count is already zero), so nothing posts into what is being torn down.
    connection.stopMonitoringNetwork();
    monitor.stopPeriodicRefresh();
    jobs.closeQueue();
    platform_.commandRunner().endRunningCommands();
    platform_.localService().endRunningRequests();
}

void AppDelegate::requestNotificationPermission() {
    // An action chosen on a notification is a menu action like any other. It goes through the
    // main queue rather than running inside the notifier's delivery: the action may open a modal
    // window, and after termination it must not run at all.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    notices.prepare([weak](MenuAction action) {
        if (auto self = weak.lock()) {
            self->jobs.onMain([delegate = self.get(), action] { delegate->perform(action); });
        }
    });
}

void AppDelegate::start() {
    // The first menu already offers to choose a folder when this one holds no backend.
    monitor.backendMissing = !folderHoldsBackend(settings.repoPath());
    // The keep-awake row follows the desktop's answers to the holds, which come after the ids.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.powerHolds().setStandingHandler([weak] {
        auto self = weak.lock();
        if (self && !self->terminated_ && self->statusItem && self->keepAwake.active()) {
            self->rebuildMenu(self->shownStatusText, self->shownLampState);
        }
    });
    platform_.keepRunningWithoutWindows();
    requestNotificationPermission();
    configureStatusItem();
    connection.startMonitoringNetwork();
    monitor.startPeriodicRefresh();
    if (settings.isAutoConnectEnabled()) {
        refreshStatus(false);
    } else {
        monitor.presentAutoConnectDisabledState();
    }
    settings.rememberRepoPath();
    launchAtLogin.renewOlderLaunchAtLoginEntry();
}

void AppDelegate::terminate() {
    // The platform may report the end more than once (a signal during a quit, the loop's own
    // end after a logout request); the backend is stopped once.
    if (terminated_) {
        return;
    }
    terminated_ = true;
    jobs.end();
    // The icon goes first: the stop below may take seconds, and a restarted instance must not
    // show its icon beside a dead one. Work that comes back from here on is dropped (see
    // onMain), so nothing redraws or opens a window for an item that is gone.
    if (statusItem) {
        statusItem->remove();
    }
    connection.stopMonitoringNetwork();
    monitor.stopPeriodicRefresh();
    // A status or refresh command or a live-session request still running is ended rather than
    // awaited, and queued ones never start: a command that starts the backend must not outlast
    // the stop.
    CommandRunner& runner = platform_.commandRunner();
    LocalService& service = platform_.localService();
    jobs.closeQueue();
    runner.endRunningCommands();
    service.endRunningRequests();
    keepAwake.release();
    connection.stopBackendServicesSynchronously();
    // A job taken from the queue just before it closed may have started its command after the
    // first call; the process waits for no command at its end.
    runner.endRunningCommands();
    service.endRunningRequests();
}

void AppDelegate::perform(MenuAction action) {
    switch (action) {
        case MenuAction::none:
            return;
        case MenuAction::toggleLaunchAtLogin:
            return toggleLaunchAtLogin();
        case MenuAction::toggleAutoConnect:
            return connection.toggleAutoConnect();
        case MenuAction::toggleKeepAwake:
            return toggleKeepAwake();
        case MenuAction::toggleConnectionMode:
            return toggleConnectionMode();
        case MenuAction::stopConnection:
            return connection.stopConnection();
        case MenuAction::refreshNow:
            return connection.refreshNow();
        case MenuAction::showStatus:
            return showStatus();
        case MenuAction::showCodexRuntimeStatus:
            return showCodexRuntimeStatus();
        case MenuAction::openCodexApp:
            return openCodexApp();
        case MenuAction::showChatGPTRemoteGuide:
            return showChatGPTRemoteGuide();
        case MenuAction::openProjectFolder:
            return openProjectFolder();
        case MenuAction::showSettings:
            return showSettings();
        case MenuAction::restartMenuClient:
            return restartMenuClient();
        case MenuAction::quit:
            return quit();
        case MenuAction::showPairingQR:
            return showPairingQR();
        case MenuAction::toggleConnectionNotices:
            return toggleConnectionNotices();
        case MenuAction::chooseRepoFolder:
            return chooseRepoFolder();
    }
}

}  // namespace lumapad
