/*
 * Binds the EnvStore functions to the .env under repoPath. Each call builds the path anew and
 * keeps no text, so a changed repoPath or file counts from the next call.
 */
#include "app/AppDelegate.h"
#include "config/EnvStore.h"

namespace lumapad {

std::optional<QString> AppDelegate::loadEnvText() const {
    return readEnvText(repoPath + QStringLiteral("/.env"));
}

std::optional<QString> AppDelegate::loadEnvValue(const QString& key) const {
    return readEnvValue(repoPath + QStringLiteral("/.env"), key);
}

std::optional<QString> AppDelegate::loadEnvValue(const EnvKey& key) const {
    // The lambda reads the file once per name, so falling back to the legacy name costs a second
    // read.
    return envValue(key, [this](const QString& name) { return loadEnvValue(name); });
}

std::pair<bool, QString> AppDelegate::saveEnvValues(const std::map<QString, QString>& values) {
    return saveEnvFile(repoPath + QStringLiteral("/.env"),
                       repoPath + QStringLiteral("/.env.example"), values);
}

std::pair<bool, QString> AppDelegate::saveEnvValues(const EnvValuesFor& valuesFor) {
    return saveEnvFile(repoPath + QStringLiteral("/.env"),
                       repoPath + QStringLiteral("/.env.example"), valuesFor);
}

}  // namespace lumapad
