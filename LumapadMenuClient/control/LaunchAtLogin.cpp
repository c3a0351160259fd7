#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "app/AppDelegate.h"
#include "base/AtomicFile.h"
#include "base/ShellText.h"
#include "control/LaunchAgent.h"
#include "monitor/BackendClient.h"

namespace lumapad {

namespace {

// A desktop entry is a few lines; anything larger is not one of ours.
constexpr qint64 kLaunchEntryLimit = 64 * 1024;

// Creates `folder` and the folders above it; an existing folder is fine.
std::optional<QString> makeFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        return QCoreApplication::translate("LaunchAtLogin", "無法建立資料夾 %1：%2")
            .arg(folder, QString::fromLocal8Bit(error.message()));
    }
    return std::nullopt;
}

std::optional<QString> writeAtomically(const QString& path, const QString& content) {
    // Readable by the session's own autostart reader; nothing in it is secret.
    if (const int error = replaceFileAtomically(path, content.toUtf8(), 0644); error != 0) {
        return QCoreApplication::translate("LaunchAtLogin", "無法寫入 %1：%2")
            .arg(path, qt_error_string(error));
    }
    return std::nullopt;
}

}  // namespace

QString AppDelegate::userLaunchAgentPath(const QString& label) const {
    const SystemInfo& system = platform_.system();
    if (platform_.launchAgentStyle() == LaunchAgentStyle::launchdPropertyList) {
        return system.homeDirectory() + QStringLiteral("/Library/LaunchAgents/") + label +
               QStringLiteral(".plist");
    }
    // A property list starts nothing on a Linux desktop; the XDG autostart folder does. Only an
    // absolute XDG_CONFIG_HOME counts, as the base-directory rules say.
    QString config = system.environmentValue(QStringLiteral("XDG_CONFIG_HOME")).value_or(QString());
    if (!config.startsWith(QLatin1Char('/'))) {
        config = system.homeDirectory() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/") + label + QStringLiteral(".desktop");
}

QString AppDelegate::userLaunchAgentPath() const {
    return userLaunchAgentPath(launchAgentLabel);
}

QString AppDelegate::legacyUserLaunchAgentPath() const {
    return userLaunchAgentPath(legacyLaunchAgentLabel);
}

bool AppDelegate::isLaunchAtLoginEnabled() const {
    return QFileInfo::exists(userLaunchAgentPath()) ||
           QFileInfo::exists(legacyUserLaunchAgentPath());
}

QString AppDelegate::currentExecutablePath() const {
    if (std::optional<QString> executable = platform_.bundle().executablePath()) {
        return *executable;
    }
    return repoPath + QStringLiteral("/dist/lumapad-menu-client/bin/LumapadMenuClient");
}

QString AppDelegate::currentAppBundlePath() const {
    return appBundlePathFrom(platform_.bundle().bundlePath(), currentExecutablePath(), repoPath);
}

std::pair<bool, QString> AppDelegate::setLaunchAtLoginEnabled(bool enabled) {
    const QString path = userLaunchAgentPath();
    if (std::optional<QString> error = makeFolder(QFileInfo(path).path())) {
        return {false, *error};
    }
    if (enabled) {
        QFile::remove(legacyUserLaunchAgentPath());
        // Found again by the same rule at login only when it came from the bundle's own place;
        // the variable, the remembered folder and the working folder are not there then.
        const std::optional<QString> folder =
            repoPathSource == RepoPathSource::bundle
                ? std::nullopt
                : std::optional(absoluteFolder(repoPath, platform_.system().currentDirectory()));
        const QString content =
            platform_.launchAgentStyle() == LaunchAgentStyle::launchdPropertyList
                ? launchdPropertyList(launchAgentLabel, currentExecutablePath())
                : xdgAutostartEntry(launchAgentLabel, currentExecutablePath(), folder);
        if (std::optional<QString> error = writeAtomically(path, content)) {
            return {false, *error};
        }
        return {true, QCoreApplication::translate(
                          "LaunchAtLogin", "已保存開機自動啟動設定，會在下次登入或重開機後生效。")};
    }
    QFile::remove(path);
    QFile::remove(legacyUserLaunchAgentPath());
    return {true, QCoreApplication::translate(
                      "LaunchAtLogin",
                      "已關閉開機自動啟動；目前這個菜單欄應用會繼續執行，直到你手動退出。")};
}

void AppDelegate::renewOlderLaunchAtLoginEntry() {
    if (platform_.launchAgentStyle() != LaunchAgentStyle::xdgAutostart ||
        !folderHoldsBackend(repoPath)) {
        return;
    }
    // An older version's entry names the icon by its old name, and may start the program from
    // the old application folder, which no longer exists once the new one is laid out: written
    // again as this version writes it, it goes on starting the program at login.
    const QByteArray oldIcon = QByteArrayLiteral("\nIcon=") + legacyApplicationIconName.toUtf8();
    for (const QString& path : {userLaunchAgentPath(), legacyUserLaunchAgentPath()}) {
        QByteArray bytes;
        int error = 0;
        if (readWholeFile(path, &bytes, &error, kLaunchEntryLimit) == FileReadOutcome::read &&
            (QByteArrayLiteral("\n") + bytes.replace('\r', '\n') + '\n').contains(oldIcon + '\n')) {
            setLaunchAtLoginEnabled(true);
            return;
        }
    }
}

void AppDelegate::toggleLaunchAtLogin() {
    const bool wasOn = isLaunchAtLoginEnabled();
    const auto [ok, message] = setLaunchAtLoginEnabled(!wasOn);
    if (isAutoConnectEnabled()) {
        reconnectServices(false);
    } else {
        presentAutoConnectDisabledState();
    }
    const QString title = wasOn
                              ? QCoreApplication::translate("LaunchAtLogin", "已關閉開機自動啟動")
                              : QCoreApplication::translate("LaunchAtLogin", "已開啟開機自動啟動");
    QString body = message;
    if (body.isEmpty()) {
        body = wasOn ? QCoreApplication::translate("LaunchAtLogin",
                                                   "之後重開電腦，Lumapad 菜單欄不會自動載入。")
                     : QCoreApplication::translate("LaunchAtLogin",
                                                   "之後重開電腦，Lumapad 菜單欄會自動載入。");
    }
    showResultWindow(title, prettifyOutput(body), !ok);
}

}  // namespace lumapad
