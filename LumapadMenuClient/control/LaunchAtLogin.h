#pragma once

#include <QString>
#include <utility>

#include "config/Settings.h"
#include "ports/InstalledFiles.h"
#include "ports/Platform.h"
#include "ports/SystemInfo.h"

namespace lumapad {

// Starting the program at login: the user's entry in the session's autostart folder (or a
// launchd property list), named by a label that older versions' entries also use. Main thread
// only.
class LaunchAtLogin {
  public:
    LaunchAtLogin(const SystemInfo& system, const InstalledFiles& files, LoginEntryStyle style,
                  const Settings& settings);

    QString userLaunchAgentPath(const QString& label) const;
    QString userLaunchAgentPath() const;
    QString legacyUserLaunchAgentPath() const;
    bool isLaunchAtLoginEnabled() const;
    QString currentExecutablePath() const;
    QString currentAppBundlePath() const;
    // Writes or removes the entry; the text says what happened, for the result window.
    std::pair<bool, QString> setLaunchAtLoginEnabled(bool enabled);
    // Rewrites a start-at-login entry that an older version wrote, silently.
    void renewOlderLaunchAtLoginEntry();

  private:
    const SystemInfo& system_;
    const InstalledFiles& files_;
    const LoginEntryStyle style_;
    const Settings& settings_;
    // The entry's file name: a stored name, which the entries of earlier versions carry.
    const QString launchAgentLabel = QStringLiteral("com.orbelin.lumapad.menuclient");
    const QString legacyLaunchAgentLabel = QStringLiteral("com.orbelin.tavrel.menuclient");
};

}  // namespace lumapad
