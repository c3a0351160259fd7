#include "app/Preferences.h"

#include <QDir>

#include "app/AppDelegate.h"
#include "base/TextRules.h"
#include "monitor/BackendClient.h"

namespace lumapad {

bool truthValueOfText(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        ++i;
    }
    while (i < text.size() && text.at(i) == QLatin1Char('0')) {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

bool boolReading(const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return *b;
    }
    if (const double* d = std::get_if<double>(&value)) {
        return *d != 0.0;
    }
    return truthValueOfText(std::get<QString>(value));
}

RepoPathChoice repoPathFrom(const std::optional<QString>& environmentValue,
                            const QString& programFolder, const std::optional<QString>& remembered,
                            const QString& currentDirectory) {
    if (environmentValue && !trimmedText(*environmentValue).isEmpty()) {
        return {*environmentValue, RepoPathSource::environment};
    }
    const qsizetype dist = programFolder.lastIndexOf(QStringLiteral("/dist/"));
    if (dist >= 0) {
        return {programFolder.left(dist), RepoPathSource::programFolder};
    }
    // An installed program (/usr/bin) has no repository around it: started from its menu entry
    // or at login, the session gives it neither the variable nor a useful working folder.
    if (remembered) {
        return {*remembered, RepoPathSource::remembered};
    }
    return {currentDirectory, RepoPathSource::workingDirectory};
}

QString absoluteFolder(const QString& folder, const QString& workingDirectory) {
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(folder));
}

namespace {

std::optional<QString> storedText(const PreferenceStore& store, const QString& key) {
    const auto stored = store.value(key);
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    return text ? std::optional(*text) : std::nullopt;
}

}  // namespace

RepoPathChoice AppDelegate::resolveRepoPath(const SystemInfo& system, const InstalledFiles& files,
                                            const PreferenceStore& preferences) {
    std::optional<QString> remembered = storedText(preferences, PreferenceKey::rememberedRepoPath);
    if (remembered && !folderHoldsBackend(*remembered)) {
        remembered.reset();  // moved or removed since
    }
    return repoPathFrom(system.environmentValue(QStringLiteral("LUMAPAD_REPO_PATH")),
                        files.programFolder(), remembered, system.currentDirectory());
}

void AppDelegate::rememberRepoPath() {
    const QString folder = absoluteFolder(repoPath, platform_.system().currentDirectory());
    if (folderHoldsBackend(folder) &&
        storedText(platform_.preferences(), PreferenceKey::rememberedRepoPath) != folder) {
        platform_.preferences().setText(PreferenceKey::rememberedRepoPath, folder);
    }
}

namespace {

// Every Boolean preference is on until the user switches it off.
bool switchPreference(const PreferenceStore& store, const QString& key) {
    const auto stored = store.value(key);
    return stored ? boolReading(*stored) : true;
}

}  // namespace

bool AppDelegate::isAutoConnectEnabled() const {
    return switchPreference(platform_.preferences(), PreferenceKey::autoConnectEnabled);
}

bool AppDelegate::isKeepAwakeEnabled() const {
    return switchPreference(platform_.preferences(), PreferenceKey::keepAwakeEnabled);
}

bool AppDelegate::isConnectionNoticesEnabled() const {
    return switchPreference(platform_.preferences(), PreferenceKey::connectionNoticesEnabled);
}

bool AppDelegate::isOfficialConnectionMode() const {
    // Only a stored text counts; the store's text reading of a Boolean or number is never the
    // mode's name.
    return storedText(platform_.preferences(), PreferenceKey::connectionMode) ==
           QStringLiteral("official_chatgpt");
}

void AppDelegate::setAutoConnectEnabled(bool enabled) {
    platform_.preferences().setBool(PreferenceKey::autoConnectEnabled, enabled);
}

void AppDelegate::setKeepAwakeEnabled(bool enabled) {
    platform_.preferences().setBool(PreferenceKey::keepAwakeEnabled, enabled);
}

void AppDelegate::setConnectionNoticesEnabled(bool enabled) {
    platform_.preferences().setBool(PreferenceKey::connectionNoticesEnabled, enabled);
}

void AppDelegate::setOfficialConnectionMode(bool official) {
    platform_.preferences().setText(
        PreferenceKey::connectionMode,
        official ? QStringLiteral("official_chatgpt") : QStringLiteral("lumapad_self_hosted"));
}

}  // namespace lumapad
