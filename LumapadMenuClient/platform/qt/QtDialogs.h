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
    // Qt's file dialog: the desktop's own where Qt's platform theme has one (GTK, the portal),
    // else Qt's, in which a folder can also be typed.
    std::optional<QString> chooseFolder(const FolderChooserSpec& spec) override;
};

}  // namespace lumapad
