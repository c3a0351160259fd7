#include "app/AppDelegate.h"

#include <QCoreApplication>

#include "control/NetworkReaction.h"
#include "monitor/BackendClient.h"
#include "monitor/LiveSession.h"

namespace lumapad {

AppDelegate::AppDelegate(Platform& platform)
    : AppDelegate(platform,
                  resolveRepoPath(platform.system(), platform.bundle(), platform.preferences())) {}

AppDelegate::AppDelegate(Platform& platform, RepoPathChoice repo)
    : platform_(platform),
      pathMonitor(platform.makePathMonitor()),
      monitorQueue(platform.makeSerialQueue(QStringLiteral("lumapad.menu.monitor"))),
      repoPath(std::move(repo.path)),
      repoPathSource(repo.source),
      launchAgentLabel(QStringLiteral("com.orbelin.lumapad.menuclient")),
      legacyLaunchAgentLabel(QStringLiteral("com.orbelin.tavrel.menuclient")),
      lastPathDescription(unknownNetworkDescription()),
      currentProjectTitle(noProjectTitle()),
      currentThreadName(noThreadName()),
      workerQueue(platform.makeSerialQueue(QStringLiteral("lumapad.menu.worker"))) {
    // No output yet: every summary reads "not checked yet".
    resetRuntimeSummaries();
}

AppDelegate::~AppDelegate() {
    // The fields go in reverse order, so the worker and monitor queues are joined before the
    // monitor and the tray item. The monitor stops first: its queue must not go while it can
    // still post to it. A job finishing on the worker meanwhile finds no delegate behind its
    // weak reference (the count is already zero), so nothing posts into what is being torn down.
    pathMonitor->cancel();
    if (refreshTimer) {
        refreshTimer->invalidate();
    }
    workerQueue->close();
    platform_.commandRunner().endRunningCommands();
    platform_.localService().endRunningRequests();
}

void AppDelegate::onMain(std::function<void(AppDelegate&)> body) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.mainQueue().async([weak, body = std::move(body)] {
        if (auto self = weak.lock(); self && !self->terminated_) {
            body(*self);
        }
    });
}

void AppDelegate::onMainAfter(double seconds, std::function<void(AppDelegate&)> body) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.mainQueue().asyncAfter(seconds, [weak, body = std::move(body)] {
        if (auto self = weak.lock(); self && !self->terminated_) {
            body(*self);
        }
    });
}

void AppDelegate::runOnWorker(const QString& command, double timeout, CommandCompletion completion,
                              const ExtraEnvironment& extraEnvironment) {
    runOnWorker<CommandResult>(
        command, timeout, [](const CommandResult& result) { return result; }, std::move(completion),
        extraEnvironment);
}

void AppDelegate::applicationDidFinishLaunching() {
    // The first menu already offers to choose a folder when this one holds no backend.
    backendMissing = !folderHoldsBackend(repoPath);
    // The keep-awake row follows the desktop's answers to the holds, which come after the ids.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform_.powerHolds().setStandingHandler([weak] {
        auto self = weak.lock();
        if (self && !self->terminated_ && self->statusItem && self->sleepAssertionActive) {
            self->rebuildMenu(self->shownStatusText, self->shownLampState, 0);
        }
    });
    platform_.setAccessoryActivationPolicy();
    requestNotificationPermission();
    configureStatusItem();
    startMonitoringNetwork();
    startPeriodicRefresh();
    if (isAutoConnectEnabled()) {
        refreshStatus(false);
    } else {
        presentAutoConnectDisabledState();
    }
    rememberRepoPath();
    renewOlderLaunchAtLoginEntry();
}

void AppDelegate::applicationWillTerminate() {
    // The platform may report the end more than once (a signal during a quit, the loop's own
    // end after a logout request); the backend is stopped once.
    if (terminated_) {
        return;
    }
    terminated_ = true;
    // The icon goes first: the stop below may take seconds, and a restarted instance must not
    // show its icon beside a dead one. Work that comes back from here on is dropped (see
    // onMain), so nothing redraws or opens a window for an item that is gone.
    if (statusItem) {
        statusItem->remove();
    }
    pathMonitor->cancel();
    if (refreshTimer) {
        refreshTimer->invalidate();
    }
    // A status or refresh command or a live-session request still running is ended rather than
    // awaited, and queued ones never start: a command that starts the backend must not outlast
    // the stop.
    CommandRunner& runner = platform_.commandRunner();
    LocalService& service = platform_.localService();
    workerQueue->close();
    runner.endRunningCommands();
    service.endRunningRequests();
    releaseSleepAssertion();
    stopBackendServicesSynchronously();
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
            return toggleAutoConnect();
        case MenuAction::toggleKeepAwake:
            return toggleKeepAwake();
        case MenuAction::toggleConnectionMode:
            return toggleConnectionMode();
        case MenuAction::stopConnection:
            return stopConnection();
        case MenuAction::refreshNow:
            return refreshNow();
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
