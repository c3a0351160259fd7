#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lumapad {

// The delegate's action entry points that menu items and buttons invoke.
enum class MenuAction {
    none,
    toggleLaunchAtLogin,
    toggleAutoConnect,
    toggleKeepAwake,
    toggleConnectionMode,
    stopConnection,
    refreshNow,
    showStatus,
    showCodexRuntimeStatus,
    openCodexApp,
    showChatGPTRemoteGuide,
    openProjectFolder,
    showSettings,
    restartMenuClient,
    quit,
    showPairingQR,
    toggleConnectionNotices,
    chooseRepoFolder,
};

// What a read-only entry of the status menu is. A tray that names entries (dbusmenu ids) names
// an entry with an action by its action and a read-only one by this, so a name never moves to
// another entry when the menu changes around it.
enum class MenuRow {
    none,
    appName,
    status,
    connectionMode,
    codexVersion,
    codexRemoteControl,
    codexApp,
    chatGPTRemote,
    project,
    thread,
    network,
    keepAwake,
    connectionHeading,
    reconnecting,
    settingsHeading,
};

// One entry of a menu, as a value. The shortcut is the platform-neutral character used
// with the primary modifier (Command on macOS, Ctrl on Linux); an upper-case letter adds Shift.
struct MenuItem {
    bool isSeparator = false;
    QString title;
    MenuAction action = MenuAction::none;
    QString shortcut;
    bool enabled = false;
    std::optional<bool> checked;  // absent: the item never gets a state
    MenuRow row = MenuRow::none;  // for an entry without an action

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    std::vector<MenuItem> items;
    bool operator==(const Menu&) const = default;
};

}  // namespace lumapad
