#include "control/KeepAwake.h"

#include <QCoreApplication>

namespace lumapad {

namespace {

// The desktop shows it where it lists what keeps the session awake (GNOME's log-out dialog,
// systemd-inhibit --list), so it speaks the user's language like every other text.
QString holdName() {
    return QCoreApplication::translate("KeepAwake", "Lumapad 讓電腦保持醒著，以維持手機橋接連線");
}
}  // namespace

void KeepAwake::ensure() {
    if (active_) {
        return;
    }
    PowerHolds& holds = holds_;
    const QString name = holdName();
    const std::optional<std::uint32_t> display = holds.create(HoldKind::displaySleep, name);
    if (!display) {
        return;
    }
    const std::optional<std::uint32_t> system = holds.create(HoldKind::idleSleep, name);
    if (!system) {
        // Half a hold is no hold: give the first one back at once.
        holds.release(*display);
        return;
    }
    displayHoldID_ = *display;
    systemHoldID_ = *system;
    active_ = true;
}

void KeepAwake::release() {
    if (!active_) {
        return;
    }
    PowerHolds& holds = holds_;
    holds.release(displayHoldID_);
    holds.release(systemHoldID_);
    displayHoldID_ = 0;
    systemHoldID_ = 0;
    active_ = false;
}

void KeepAwake::syncWithSettings() {
    if (settings_.isAutoConnectEnabled() && settings_.isKeepAwakeEnabled()) {
        ensure();
    } else {
        release();
    }
}

}  // namespace lumapad
