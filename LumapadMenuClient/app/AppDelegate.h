#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/BackendJobs.h"
#include "config/Preferences.h"
#include "config/Settings.h"
#include "control/ConnectionControl.h"
#include "control/KeepAwake.h"
#include "control/LaunchAtLogin.h"
#include "feedback/ConnectionLampState.h"
#include "feedback/Notices.h"
#include "monitor/StatusMonitor.h"
#include "pairing/Pairing.h"
#include "ports/Image.h"
#include "ports/Menu.h"
#include "ports/Platform.h"

namespace lumapad {

// The one long-lived object of the program: it owns the parts (settings, notices, keep-awake,
// the login entry, pairing, the backend's jobs, the status monitor, the connection control),
// wires them to each other, and keeps the status button and the menu: it builds the menu and
// routes each of its actions to the part that does it. Each part has its own header and state;
// the parts reach each other through references to the parts below them and through the hooks
// wired here, never through the delegate.
//
// Threads: every field is read and written on the main thread only, except the connection's
// lastPathDescription, which the path monitor's handler replaces on its queue under its lock.
// Backend commands run through `jobs` (config/BackendJobs.h), whose completions come back on the
// main queue while the delegate still exists and has not terminated.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
  public:
    // The status button's title: the program's name, in the tooltip before the lamp.
    static inline const QString buttonTitle = QStringLiteral("Lumapad");

    explicit AppDelegate(Platform& platform);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Application callbacks.
    void start();
    // Runs once, on every way out (quit, restart, signals, logout); later calls do nothing.
    void terminate();

    // Action entry points.
    void showStatus() { monitor.showStatus(); }
    void showCodexRuntimeStatus() { monitor.showCodexRuntimeStatus(); }
    void showPairingQR() { pairing.showPairingQR(); }
    void openProjectFolder();
    void openCodexApp();
    void showChatGPTRemoteGuide();
    void showSettings();
    void toggleLaunchAtLogin();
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

    // Works with the backend in `folder` (absolute, checked) from now on: remembered, carried
    // by the start-at-login entry when there is one, and checked at once.
    void useRepoFolder(const QString& folder);

    // Lamp and status button.
    void configureStatusItem();
    void updateButton(ConnectionLampState state, const QString& title);
    std::optional<Image> loadMenuBarLogo(ConnectionLampState state);
    std::optional<Image> baseMenuBarLogo() const;
    static std::optional<Image> makeGrayscaleImage(const Image& image);

    // Status menu.
    void rebuildMenu(const QString& statusText, ConnectionLampState state);
    // The lamp in both places: the button (with its constant title), then the menu.
    void showLamp(const QString& statusText, ConnectionLampState state);
    QString connectionModeLabel() const;

    // Shell commands.
    // "cd <repo> && source .venv/bin/activate && <client subcommand>".
    QString backendCommandLine(const QString& subcommand) const {
        return settings.backendCommandLine(subcommand);
    }

    // Status refresh and runtime diagnostics.
    void refreshStatus(bool triggerNotification) { monitor.refreshStatus(triggerNotification); }

    // Reconnect.
    void reconnectServices(bool showWindow,
                           const QString& title = QCoreApplication::translate("Reconnect",
                                                                              "刷新連線"),
                           const std::optional<QString>& extraContent = std::nullopt) {
        connection.reconnectServices(showWindow, title, extraContent);
    }

    // Notices.
    // Makes the notifier ready; an action chosen on a notification runs as a menu action.
    void requestNotificationPermission();
    void showNotification(const QString& title, const QString& body,
                          const std::vector<NotificationAction>& actions = {}) {
        notices.showNotification(title, body, actions);
    }
    void showResultWindow(const QString& title, const QString& content, bool isError) {
        notices.showResultWindow(title, content, isError);
    }

  private:
    AppDelegate(Platform& platform, RepoPathChoice repo);

    Platform& platform_;
    bool terminated_ = false;

  public:
    // The parts, then the fields, in declaration order.
    Settings settings;
    Notices notices;
    KeepAwake keepAwake;
    LaunchAtLogin launchAtLogin;
    Pairing pairing;
    std::unique_ptr<StatusItem> statusItem;
    std::optional<Image> cachedConnectedLogo;
    std::optional<Image> cachedDisconnectedLogo;
    BackendJobs jobs;
    StatusMonitor monitor;
    ConnectionControl connection;
    // What the menu's status line shows now, so a switch that changes only a check mark can
    // redraw the menu as it is.
    QString shownStatusText;
    ConnectionLampState shownLampState = ConnectionLampState::warning;
};

}  // namespace lumapad
