#pragma once

// Modal windows: alerts, the settings form, the pairing window, the folder chooser.

#include <QString>
#include <functional>
#include <optional>

#include "ports/Alert.h"
#include "ports/Menu.h"
#include "ports/PairingWindow.h"
#include "ports/SettingsForm.h"

namespace lumapad {

// A chooser of one existing folder.
struct FolderChooserSpec {
    QString title;
    QString startFolder;  // the folder it opens in
    QString acceptButton;
    bool operator==(const FolderChooserSpec&) const = default;
};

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
    // Runs a folder chooser modally; the folder chosen, or none when it was cancelled. Timers and
    // main-queue tasks keep running while it is open.
    virtual std::optional<QString> chooseFolder(const FolderChooserSpec& spec) = 0;
};

}  // namespace lumapad
