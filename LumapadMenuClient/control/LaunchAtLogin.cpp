#include "control/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ShellText.h"
#include "config/BackendClient.h"
#include "control/LaunchAgent.h"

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

LaunchAtLogin::LaunchAtLogin(const SystemInfo& system, const InstalledFiles& files,
                             LoginEntryStyle style, const Settings& settings)
    : system_(system), files_(files), style_(style), settings_(settings) {}

QString LaunchAtLogin::userLaunchAgentPath(const QString& label) const {
    const SystemInfo& system = system_;
    if (style_ == LoginEntryStyle::launchdPropertyList) {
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

QString LaunchAtLogin::userLaunchAgentPath() const {
    return userLaunchAgentPath(launchAgentLabel);
}

QString LaunchAtLogin::legacyUserLaunchAgentPath() const {
    return userLaunchAgentPath(legacyLaunchAgentLabel);
}

bool LaunchAtLogin::isLaunchAtLoginEnabled() const {
    return QFileInfo::exists(userLaunchAgentPath()) ||
           QFileInfo::exists(legacyUserLaunchAgentPath());
}

QString LaunchAtLogin::currentExecutablePath() const {
    if (std::optional<QString> executable = files_.executablePath()) {
        return *executable;
    }
    return settings_.repoPath() + QStringLiteral("/dist/lumapad-menu-client/bin/LumapadMenuClient");
}

QString LaunchAtLogin::currentAppBundlePath() const {
    return appBundlePathFrom(files_.programFolder(), currentExecutablePath(), settings_.repoPath());
}

std::pair<bool, QString> LaunchAtLogin::setLaunchAtLoginEnabled(bool enabled) {
    const QString path = userLaunchAgentPath();
    if (std::optional<QString> error = makeFolder(QFileInfo(path).path())) {
        return {false, *error};
    }
    if (enabled) {
        QFile::remove(legacyUserLaunchAgentPath());
        // Found again by the same rule at login only when it came from the program's own place;
        // the variable, the remembered folder and the working folder are not there then.
        const std::optional<QString> folder =
            settings_.repoPathSource() == RepoPathSource::programFolder
                ? std::nullopt
                : std::optional(absoluteFolder(settings_.repoPath(), system_.currentDirectory()));
        const QString content =
            style_ == LoginEntryStyle::launchdPropertyList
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

void LaunchAtLogin::renewOlderLaunchAtLoginEntry() {
    if (style_ != LoginEntryStyle::xdgAutostart || !folderHoldsBackend(settings_.repoPath())) {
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

}  // namespace lumapad
