#pragma once

// Modal windows: alerts, the settings form, the pairing window.

#include <functional>

#include "ports/Alert.h"
#include "ports/Menu.h"
#include "ports/PairingWindow.h"
#include "ports/SettingsForm.h"

namespace lumapad {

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

}  // namespace lumapad
