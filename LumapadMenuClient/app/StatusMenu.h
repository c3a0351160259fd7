#pragma once

#include <QString>

#include "feedback/ConnectionLampState.h"
#include "ports/Menu.h"
#include "ports/PowerHolds.h"

namespace lumapad {

// Everything the status menu shows, read at the moment of a rebuild.
struct StatusMenuState {
    QString statusText;
    ConnectionLampState state = ConnectionLampState::warning;
    QString codexVersionSummary;
    QString codexRemoteControlSummary;
    QString codexAppSummary;
    QString chatGPTRemoteSummary;
    QString currentProjectTitle;
    QString currentThreadName;
    QString lastPathDescription;
    bool sleepAssertionActive = false;
    // How the desktop answered the two holds, while they are asked for.
    PowerHoldStanding keepAwakeStanding = PowerHoldStanding::granted;
    bool reconnectInProgress = false;
    bool autoConnectEnabled = true;
    bool keepAwakeEnabled = true;
    bool officialConnectionMode = false;
    bool launchAtLoginEnabled = false;
    bool connectionNoticesEnabled = true;
    bool backendMissing = false;
};

// The status menu: a read-only status board, then the switches and commands.
Menu buildStatusMenu(const StatusMenuState& state);

// "官方 ChatGPT" in the official mode, "Lumapad 自托管" otherwise.
QString connectionModeLabelFor(bool officialConnectionMode);

// Trimmed and made one line (menuLineText); more than 34 user-perceived characters become the
// first 31 and "...".
QString compactThreadName(const QString& name);

// The project title as the menu and the tooltip show it: one line (menuLineText), shortened
// like the thread name beside it. The title comes from the local service, which the program
// does not control: it must not draw a line of its own or fill the screen.
QString compactProjectTitle(const QString& title);

// The standing of two holds as one: the first that keeps them from being in place (refused,
// then no service, then asking), else granted.
PowerHoldStanding bothHolds(PowerHoldStanding first, PowerHoldStanding second);

// The keep-awake row: 已開啟 only when the holds are asked for and granted, and why not when they
// are asked for and not in place.
QString keepAwakeRow(bool asked, PowerHoldStanding standing);

}  // namespace lumapad
