#include "config/Settings.h"

#include "config/BackendClient.h"

namespace lumapad {

namespace {

std::optional<QString> storedText(const PreferenceStore& store, const QString& key) {
    const auto stored = store.value(key);
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    return text ? std::optional(*text) : std::nullopt;
}

// Every Boolean preference is on until the user switches it off.
bool switchPreference(const PreferenceStore& store, const QString& key) {
    const auto stored = store.value(key);
    return stored ? boolReading(*stored) : true;
}

}  // namespace

Settings::Settings(PreferenceStore& preferences, const SystemInfo& system, RepoPathChoice repo)
    : preferences_(preferences),
      system_(system),
      repoPath_(std::move(repo.path)),
      repoPathSource_(repo.source) {}

RepoPathChoice Settings::resolveRepoPath(const SystemInfo& system, const InstalledFiles& files,
                                         const PreferenceStore& preferences) {
    std::optional<QString> remembered = storedText(preferences, PreferenceKey::rememberedRepoPath);
    if (remembered && !folderHoldsBackend(*remembered)) {
        remembered.reset();  // moved or removed since
    }
    return repoPathFrom(system.environmentValue(QStringLiteral("LUMAPAD_REPO_PATH")),
                        files.programFolder(), remembered, system.currentDirectory());
}

void Settings::chooseRepoPath(const QString& folder) {
    repoPath_ = folder;
    repoPathSource_ = RepoPathSource::chosen;
    rememberRepoPath();
}

void Settings::rememberRepoPath() {
    const QString folder = absoluteFolder(repoPath_, system_.currentDirectory());
    if (folderHoldsBackend(folder) &&
        storedText(preferences_, PreferenceKey::rememberedRepoPath) != folder) {
        preferences_.setText(PreferenceKey::rememberedRepoPath, folder);
    }
}

bool Settings::isAutoConnectEnabled() const {
    return switchPreference(preferences_, PreferenceKey::autoConnectEnabled);
}

bool Settings::isKeepAwakeEnabled() const {
    return switchPreference(preferences_, PreferenceKey::keepAwakeEnabled);
}

bool Settings::isConnectionNoticesEnabled() const {
    return switchPreference(preferences_, PreferenceKey::connectionNoticesEnabled);
}

bool Settings::isOfficialConnectionMode() const {
    // Only a stored text counts; the store's text reading of a Boolean or number is never the
    // mode's name.
    return storedText(preferences_, PreferenceKey::connectionMode) ==
           QStringLiteral("official_chatgpt");
}

void Settings::setAutoConnectEnabled(bool enabled) {
    preferences_.setBool(PreferenceKey::autoConnectEnabled, enabled);
}

void Settings::setKeepAwakeEnabled(bool enabled) {
    preferences_.setBool(PreferenceKey::keepAwakeEnabled, enabled);
}

void Settings::setConnectionNoticesEnabled(bool enabled) {
    preferences_.setBool(PreferenceKey::connectionNoticesEnabled, enabled);
}

void Settings::setOfficialConnectionMode(bool official) {
    preferences_.setText(
        PreferenceKey::connectionMode,
        official ? QStringLiteral("official_chatgpt") : QStringLiteral("lumapad_self_hosted"));
}

QString Settings::backendCommandLine(const QString& subcommand) const {
    return backendCommandLineIn(repoPath_, lumapadClientCommand(subcommand));
}

std::optional<QString> Settings::loadEnvText() const {
    return readEnvText(envPath());
}

std::optional<QString> Settings::loadEnvValue(const QString& key) const {
    return readEnvValue(envPath(), key);
}

std::optional<QString> Settings::loadEnvValue(const EnvKey& key) const {
    return envValue(key, [this](const QString& name) { return loadEnvValue(name); });
}

std::pair<bool, QString> Settings::saveEnvValues(const std::map<QString, QString>& values) {
    return saveEnvFile(envPath(), repoPath_ + QStringLiteral("/.env.example"), values);
}

std::pair<bool, QString> Settings::saveEnvValues(const EnvValuesFor& valuesFor) {
    return saveEnvFile(envPath(), repoPath_ + QStringLiteral("/.env.example"), valuesFor);
}

}  // namespace lumapad
