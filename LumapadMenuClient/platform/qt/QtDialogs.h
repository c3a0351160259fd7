#pragma once

#include "ports/Platform.h"

namespace lumapad {

// Modal windows on Qt Widgets. Each runs a nested event loop (exec), so main-queue tasks and
// timers go on while it is open, and returns when it is closed.
class QtDialogs final : public Dialogs {
  public:
    int runAlert(const AlertSpec& spec) override;
    SettingsFormResult runSettingsForm(const SettingsForm& form,
                                       std::function<void(MenuAction)> onAction) override;
    void runPairingWindow(const PairingWindowSpec& spec) override;
};

}  // namespace lumapad
